/*
 * Reads a document once from start to end, building nothing, to decide whether a real reader may
 * have it. Both overloads share refusalOf() and differ only in the input they give the stream
 * reader.
 */
#include "OutsideXml.h"

#include <QXmlStreamReader>

namespace platform {

namespace {

QString refusalOf(QXmlStreamReader& reader, const QString& name)
{
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // entityDeclarations() lists only unparsed external entities, so the declaration's
            // text is searched for the others.
            if (!reader.entityDeclarations().isEmpty() || reader.text().contains(QLatin1String("<!ENTITY")))
                return QStringLiteral("%1 läses inte: dess dokumenttypsdeklaration deklarerar entiteter, och sådana "
                                      "filer kan växa till ofantlig storlek när de läses.")
                    .arg(name);
            break;
        case QXmlStreamReader::StartElement:
            // The root element is depth 1: with a limit of 256, the 257th open element is refused,
            // while any number of siblings passes.
            if (++depth > kMaxXmlDepth)
                return QStringLiteral("%1 läses inte: elementen ligger mer än %2 nivåer djupt.").arg(name).arg(kMaxXmlDepth);
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Invalid:
            return QString();
        default:
            break;
        }
    }
    return QString();
}

} // namespace

QString OutsideXmlRefusal(const QByteArray& bytes, const QString& name)
{
    QXmlStreamReader reader(bytes);
    return refusalOf(reader, name);
}

QString OutsideXmlRefusal(const QString& text, const QString& name)
{
    QXmlStreamReader reader(text);
    return refusalOf(reader, name);
}

} // namespace platform
