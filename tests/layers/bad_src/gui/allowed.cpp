// Keeps the layers: the window may use Qt and every core module.
#include <QWidget>

#include "card/card_session.h"
#include "update/update_import.h"
