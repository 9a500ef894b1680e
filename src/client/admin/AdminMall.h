#pragma once

// The template file the accounting program exports (".kml"): INI form in the Windows-1252 code
// page, one section per template, section and key names matched without regard to case.

#include <QHash>
#include <QMap>
#include <QString>

#include <map>
#include <vector>

namespace norvika::admin {

struct TvbTemplate {
    QString id;
    QString namn;
    QString text;
    int Typ = 0;
};

struct TvbTemplateRowKey {
    QString id;     // the section name
    int radnr = 0;  // the row index N
    bool operator<(const TvbTemplateRowKey& other) const
    {
        const int c = id.compare(other.id, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : radnr < other.radnr;
    }
};

struct TvbTemplateRowData {
    QString konto;
    QString formel;
    QString resenh;
    QString projekt;
};

class TAdminMall {
public:
    // Reads the file; throws EmyException when it cannot be read.
    explicit TAdminMall(const QString& fileName);
    // The same from the file's bytes.
    static TAdminMall fromBytes(const QByteArray& bytes);

    int FTyp = 0;

    // Every template (typ 1), by section name.
    void TemplateList(std::map<QString, TvbTemplate>& list) const;
    // The rows of a section, by row index.
    void RowList(const QString& section, std::map<TvbTemplateRowKey, TvbTemplateRowData>& list) const;

    // The value of a key, or def ("" for text) when missing.
    QString ReadString(const QString& section, const QString& key, const QString& def = QString()) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;

private:
    TAdminMall() = default;
    void parse(const QByteArray& bytes);

    struct Section {
        QString name;
        QHash<QString, QString> values;   // by lower-case key; the first of a repeated key holds
    };
    std::vector<Section> m_sections;                // in file order
    QHash<QString, size_t> m_index;                 // lower-case name -> place in m_sections
    std::map<QString, TvbTemplate> FTemplates;      // by section name
    const Section* find(const QString& section) const;
    static QString value(const Section& s, const QString& lowerKey) { return s.values.value(lowerKey); }
};

} // namespace norvika::admin
