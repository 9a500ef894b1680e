#pragma once

// XML files made to hurt their reader: entity references that expand to far more than the file
// holds, and elements nested far deeper than any real file.

#include <QByteArray>

namespace hostilexml {

// A document whose one internal entity of entityLength characters is referenced `references`
// times: a file of a few dozen kilobytes that a reader expanding entities makes hundreds of
// megabytes of. root names the document element.
inline QByteArray entityExpansion(const QByteArray& root = "faktura", int references = 20000, int entityLength = 4000)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE " + root + " [\n<!ENTITY e \"" +
                     QByteArray(entityLength, 'x') + "\">\n]>\n<" + root + "><text>";
    for (int i = 0; i < references; ++i)
        xml += "&e;";
    return xml + "</text></" + root + ">\n";
}

// Entities built from entities, ten at a time, nine levels deep.
inline QByteArray laughs(const QByteArray& root = "faktura")
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE " + root + " [\n<!ENTITY l0 \"ha\">\n";
    for (int level = 1; level <= 9; ++level) {
        xml += "<!ENTITY l" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i)
            xml += "&l" + QByteArray::number(level - 1) + ";";
        xml += "\">\n";
    }
    return xml + "]>\n<" + root + ">&l9;</" + root + ">\n";
}

// A document of `levels` elements each inside the one before.
inline QByteArray deeplyNested(int levels = 100000, const QByteArray& root = "companies")
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<" + root + ">";
    xml.reserve(levels * 8);
    for (int i = 0; i < levels; ++i)
        xml += "<a>";
    for (int i = 0; i < levels; ++i)
        xml += "</a>";
    return xml + "</" + root + ">\n";
}

} // namespace hostilexml
