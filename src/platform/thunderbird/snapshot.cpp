#include "platform/thunderbird/snapshot.h"
