// XML from outside is read only when it cannot blow up on reading: entity declarations and
// nesting beyond any real file are refused, with the document named; everything else is left to
// the reader that reads it.

#include "HostileXml.h"

#include "core/OutsideXml.h"

#include <gtest/gtest.h>

namespace {

struct XmlCase {
    const char* what;
    QByteArray xml;
    const char* refusal; // a part of the refusal; nullptr: the document may be read
};

TEST(OutsideXml, RefusesWhatCouldBlowUpAndNamesTheDocument)
{
    const XmlCase cases[] = {
        {"an ordinary invoice", "<?xml version=\"1.0\"?><faktura><belopp>12.50</belopp></faktura>", nullptr},
        {"a document type without entities", "<!DOCTYPE faktura SYSTEM \"faktura.dtd\"><faktura/>", nullptr},
        {"an internal subset that only declares elements", "<!DOCTYPE faktura [<!ELEMENT faktura (#PCDATA)>]><faktura/>", nullptr},
        {"one entity referenced 20 000 times", hostilexml::entityExpansion(), "deklarerar entiteter"},
        {"entities of entities", hostilexml::laughs(), "deklarerar entiteter"},
        {"an external entity", "<!DOCTYPE f [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><f>&x;</f>", "deklarerar entiteter"},
        {"a parameter entity", "<!DOCTYPE f [<!ENTITY % p \"<!ELEMENT f ANY>\"> %p;]><f/>", "deklarerar entiteter"},
        {"nested 100 000 levels", hostilexml::deeplyNested(), "mer än 256 nivåer"},
        {"nested exactly 256 levels", hostilexml::deeplyNested(255), nullptr},
        {"not well-formed", "<faktura><belopp></faktura>", nullptr},
        {"empty", "", nullptr},
    };
    for (const XmlCase& c : cases) {
        const QString refusal = platform::OutsideXmlRefusal(c.xml, QStringLiteral("Filen /in/faktura.xml"));
        if (!c.refusal) {
            EXPECT_TRUE(refusal.isEmpty()) << c.what << ": " << refusal.toStdString();
            continue;
        }
        EXPECT_TRUE(refusal.startsWith(QStringLiteral("Filen /in/faktura.xml läses inte: "))) << c.what << ": " << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.refusal))) << c.what << ": " << refusal.toStdString();
        // The decoded text is judged the same way.
        EXPECT_EQ(platform::OutsideXmlRefusal(QString::fromUtf8(c.xml), QStringLiteral("Filen /in/faktura.xml")), refusal) << c.what;
    }
}

} // namespace
