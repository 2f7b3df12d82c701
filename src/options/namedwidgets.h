#pragma once

#include <QLabel>
#include <QPushButton>
#include <QString>

namespace sonavell {

// Widgets with the object and accessible names a user's tools and the tests find them by.
template <typename W> W *named(W *widget, const char *name, const QString &accessibleName)
{
    widget->setObjectName(QLatin1String(name));
    widget->setAccessibleName(accessibleName);
    return widget;
}

inline QLabel *label(QWidget *parent, const char *name, const QString &text)
{
    auto *l = named(new QLabel(text, parent), name, QString(text).remove(QLatin1Char('&')));
    l->setWordWrap(true);
    return l;
}

inline QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *b = named(new QPushButton(text, parent), name, QString(text).remove(QLatin1Char('&')));
    // Enter has no special meaning in these dialogs.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

} // namespace sonavell
