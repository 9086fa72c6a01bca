// Breaks the layers on purpose: libcrypto is reached only through src/crypto.
#include <openssl/evp.h>

#include "platform/files.h"
