#pragma once

#include "common/itemarray.h"
#include "common/messagetype.h"
#include "common/result.h"
#include "common/settings.h"
#include "items/detaillayouts.h"
#include "platform/mailstore.h"

#include <QString>
#include <QStringList>

#include <span>
#include <vector>

namespace sonavell {

class OutlookSession;

using HeaderLoader = Status (*)(MailClient &app, ItemArray &items);
using HeaderCaption = QString (*)(const StoreItem &item);
using DetailReader = Status (*)(OutlookSession &session, const RecID &recId, ItemArray &items);

// Everything the program knows about one kind of item. The tree, the loaders, the readers, the
// inspector, the narration and the options dialog all read it here.
struct ItemKindRow
{
    MessageType messageType;   // key of the tree root, first argument of speak and save: "Mail"
    ItemKind storeKind;        // what the store calls it: ItemKind::Mail
    DefaultFolder folder;      // the default folder its headers come from: DefaultFolder::Inbox
    QString rootCaption;       // text of the tree root: "Mail"
    int splashValue;           // splash progress while its headers load: 5
    QString splashStatus;      // splash status meanwhile: "Getting Inbox Folder Headings"
    HeaderLoader headerLoader; // GetInboxHeaders
    HeaderCaption caption;     // text of a header row: SenderName & "-" & Subject
    // The property a header row takes its unread flag from, shown in bold ("UnRead", mail only);
    // empty when the kind's rows carry none.
    QString unreadProperty;
    // Whether the header loader leaves out non-delivery reports and mails whose body starts
    // with "<" (the inbox only).
    bool skipsReportsAndMarkup;
    DetailReader detailReader;         // LoadMailDetails
    std::span<const DetailRow> layout; // MailDetailLayout()
    bool pausesWhileReading;           // the task reader lets window messages run twice
    bool keepsCurrentItem;             // all but notes stay the current item of their kind
    // What the options dialog offers: position i names layout row i, or is empty where nothing
    // is offered (mail 41, note 2).
    QStringList catalogue;
    QString optionsName;        // what the options dialog calls the kind: "Mail Items"
    QString settingsSection;    // where the chosen fields are stored: "MailItems"
    QStringList firstRunFields; // the fields the first run chooses: "SenderName", "Subject", "Body"
    // What players show of its MP3 files: who it is from or about ("SenderName"; empty when the
    // kind names nobody) and the item's own date ("ReceivedTime").
    QString tagArtist;
    QString tagDate;
    // Whether a date range selects the kind's items by that date; the others are not dated.
    bool rangeByTagDate;
    // What a spoken overview calls one item and several ("appointment", "appointments").
    QString spokenOne;
    QString spokenMany;
    // The kind's name on a command line: "appointments".
    QString commandName;
};

// The five kinds in the tree's order: Appointments, Contacts, Mail, Tasks, Notes.
std::span<const ItemKindRow> ItemKinds();
// The row of a kind; nullptr when no row has it (a report, a name that is no message type).
const ItemKindRow *ItemKindOf(const MessageType &type);
const ItemKindRow *ItemKindOf(ItemKind kind);

// Everything the first run writes, in the order it writes it: each kind's fields (mail,
// contacts, appointments, tasks, notes), then the general values, the marker last.
std::vector<SettingValue> firstRunSettings(const QString &programFolder);

} // namespace sonavell
