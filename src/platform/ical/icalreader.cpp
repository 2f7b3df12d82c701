#include "platform/ical/icalreader.h"
