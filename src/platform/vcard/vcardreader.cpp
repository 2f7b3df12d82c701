#include "platform/vcard/vcardreader.h"
