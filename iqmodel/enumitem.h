#ifndef IQMODEL_ENUMITEM_H
#define IQMODEL_ENUMITEM_H

#include <QString>

// One text of an "@enum" type of the UI description, with its integer value.
struct EnumItem {
    QString text;
    int value = 0;
};

#endif
