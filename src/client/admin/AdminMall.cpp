#include "AdminMall.h"

#include "vbFunc.h"

#include <QFile>
#include <QStringTokenizer>

namespace norvika::admin {

TAdminMall::TAdminMall(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw shared::EmyException(QStringLiteral("Kunde inte läsa filen %1.").arg(fileName));
    parse(file.readAll());
}

TAdminMall TAdminMall::fromBytes(const QByteArray& bytes)
{
    TAdminMall mall;
    mall.parse(bytes);
    return mall;
}

void TAdminMall::parse(const QByteArray& bytes)
{
    // The program writes the code page of its Windows; a file saved again as UTF-8 with a byte
    // order mark is read as such.
    const QString text = bytes.startsWith("\xEF\xBB\xBF") ? QString::fromUtf8(bytes.mid(3)) : shared::FromWindows1252(bytes);
    Section* current = nullptr;
    for (QStringView line : QStringTokenizer(text, QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype end = line.indexOf(QLatin1Char(']'));
            const QString name = (end < 0 ? line.mid(1) : line.mid(1, end - 1)).trimmed().toString();
            current = const_cast<Section*>(find(name));
            if (!current) {
                m_index.insert(name.toLower(), m_sections.size());
                m_sections.push_back({name, {}});
                current = &m_sections.back();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!current || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toString().toLower();
        QStringView value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.front() == value.back() && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')))
            value = value.mid(1, value.size() - 2);
        if (!current->values.contains(key))
            current->values.insert(key, value.toString());
    }
    for (const Section& s : m_sections) {
        if (ReadInteger(s.name, QStringLiteral("typ"), 0) != 1)
            continue;
        TvbTemplate t;
        t.id = ReadString(s.name, QStringLiteral("id"));
        t.namn = ReadString(s.name, QStringLiteral("namn"));
        t.text = ReadString(s.name, QStringLiteral("text"));
        t.Typ = 1;
        FTemplates[s.name] = t;
    }
    FTyp = 1;
}

const TAdminMall::Section* TAdminMall::find(const QString& section) const
{
    // Files hold thousands of templates: sections are found by name, not by walking them.
    const auto it = m_index.constFind(section.toLower());
    return it == m_index.constEnd() ? nullptr : &m_sections[*it];
}

QString TAdminMall::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const Section* s = find(section);
    if (!s)
        return def;
    const auto it = s->values.constFind(key.toLower());
    return it == s->values.constEnd() ? def : *it;
}

int TAdminMall::ReadInteger(const QString& section, const QString& key, int def) const
{
    bool ok = false;
    const int value = ReadString(section, key).trimmed().toInt(&ok);
    return ok ? value : def;
}

void TAdminMall::TemplateList(std::map<QString, TvbTemplate>& list) const
{
    list.clear();
    for (const auto& [name, t] : FTemplates)
        list[name] = t;
}

void TAdminMall::RowList(const QString& section, std::map<TvbTemplateRowKey, TvbTemplateRowData>& list) const
{
    list.clear();
    const Section* s = find(section);
    if (!s)
        return;
    // Keys are kept in lower case: the row keys are built that way and looked up directly.
    for (int n = 0;; ++n) {
        const QString prefix = QStringLiteral("rad") + QString::number(n) + QLatin1Char('_');
        // A missing or non-integer radnr reads as -999, which ends the rows.
        bool ok = false;
        int radnr = -999;
        const auto found = s->values.constFind(prefix + QStringLiteral("radnr"));
        if (found != s->values.constEnd())
            radnr = found->trimmed().toInt(&ok);
        if (!ok || radnr == -999)
            break;
        TvbTemplateRowData row;
        row.konto = value(*s, prefix + QStringLiteral("konto"));
        row.formel = value(*s, prefix + QStringLiteral("belopp"));
        row.resenh = value(*s, prefix + QStringLiteral("resenh"));
        row.projekt = value(*s, prefix + QStringLiteral("proj"));
        if (row.konto.trimmed().isEmpty() && row.formel.trimmed().isEmpty() && row.resenh.trimmed().isEmpty()
            && row.projekt.trimmed().isEmpty())
            continue;
        if (row.formel.compare(QLatin1String("-{total}"), Qt::CaseInsensitive) == 0
            || row.formel.compare(QLatin1String("{moms}"), Qt::CaseInsensitive) == 0)
            continue;
        list[{section, n}] = row;
    }
}

} // namespace norvika::admin
