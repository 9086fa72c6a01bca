#pragma once
// Breaks the layers on purpose: the check must name both includes.
#include <QString>

#include "card/card_config.h"
#include "gui/tarvik_set.h"
