/*
 * Gives the five category keys, always in this order.
 */
#include "common/messagetype.h"

namespace sonavell::MessageTypes {

QStringList all()
{
    return {Appointments, Contacts, Mail, Tasks, Notes};
}

} // namespace sonavell::MessageTypes
