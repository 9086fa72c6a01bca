// Stands in for an xmlsec that is not ABI-compatible with 1.2.18.
#include <xmlsec/xmlsec.h>

extern "C" int xmlSecCheckVersionExt(int, int, int, xmlSecCheckVersionMode) {
    return 0;
}
