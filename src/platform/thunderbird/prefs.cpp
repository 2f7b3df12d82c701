#include "platform/thunderbird/prefs.h"
