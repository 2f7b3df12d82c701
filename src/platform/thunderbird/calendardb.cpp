#include "platform/thunderbird/calendardb.h"
