#include "platform/thunderbird/addressbook.h"
