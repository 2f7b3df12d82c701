#pragma once

#include "common/itemarray.h"
#include "common/programfolder.h"
#include "common/settings.h"
#include "items/itemdetails.h"
#include "narration/mp3writer.h"
#include "platform/desktop.h"
#include "platform/kdeconnect.h"
#include "platform/mailstore.h"
#include "platform/mp3encoder.h"
#include "platform/processstarter.h"
#include "platform/registry.h"
#include "platform/speech/speaker.h"
#include "platform/speech/speech.h"
#include "platform/storelocation.h"

namespace sonavell {

class PhoneFeed;

// The outside services the windows work with, made once by the program (or a test) and handed
// down through constructors.
struct Services
{
    MailClient &mail;
    SettingsStore &settings;
    ItemArray &items;
    Registry &registry;
    ProcessStarter &processes;
    Desktop &desktop;
    Mp3Encoder &encoder;
    // Sends a batch's new files to a paired phone when the settings ask for it.
    PhoneTransfer &phone;
    ProgramFolders folders;
    // The detail session, the voice and the MP3 files: made once, living until exit.
    OutlookSession &session;
    Speech &speech;
    Mp3Writer &writer;
    // Speaks aloud off the window thread.
    Speaker &speaker;
    // The store this run opened, and how it was chosen.
    StoreChoice store;
    // The Thunderbird profiles the Options offer.
    ProfileFinder findProfiles;
    // Where the mail programs' stores are looked for, for the Options' list of them.
    StoreLookup stores = {};
    // The storage folder offered to phones; null where nothing is served (tests).
    PhoneFeed *phoneFeed = nullptr;
};

} // namespace sonavell
