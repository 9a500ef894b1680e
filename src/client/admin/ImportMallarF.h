#pragma once

// "Importera konteringsmallar": the templates of a file the accounting program exported, checked
// against the company's chart of accounts and cost objects, the chosen ones taken over into the
// templates page's list (which stores them when the settings window saves). Templates whose
// identifier the company already has are not offered.

#include <QBitArray>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QPushButton;
class QTableWidget;

namespace norvika::data {
class TvbnData;
}

namespace norvika::admin {

class TFramePropMallar;

class TImportMallar : public QDialog {
    Q_OBJECT
public:
    explicit TImportMallar(TFramePropMallar& page, data::TvbnData& data, QWidget* owner = nullptr);
    ~TImportMallar() override;

    enum Column { colKonto = 0, colObjekt1, colObjekt2, colFormel, ColumnCount };
    struct Row {
        int RadNummer = 0;
        QString Konto, Objekt1, Objekt2, Formel;
    };
    struct Template {
        QString ExternId, Benamning, Beskrivning;
        QList<Row> Rows;   // by row index
    };

    QTableWidget* cxgMallar = nullptr;   // Id, Namn, Beskrivning
    QTableWidget* cxgRader = nullptr;    // Konto, the two cost-object names, Formel
    QPushButton* bOk = nullptr;
    QPushButton* bAvbryt = nullptr;
    QPushButton* bKontrollera = nullptr;
    QPushButton* bUppdatera = nullptr;

    // Chooses the file (blank: cancelled); the file dialog by default.
    std::function<QString(QWidget* owner)> ChooseFile;

    // Lets the user choose the file and loads it; false when none was chosen.
    bool ReadMallar();
    // Loads the file's templates, leaving out those the company has. Throws EmyException when the
    // file cannot be read.
    void LoadFile(const QString& fileName);
    const QList<Template>& Templates() const { return m_templates; }

    // Checks a template: the failing cells' values per column. True when none fails.
    bool CheckTemplate(int index);
    const QStringList& Errors(int column) const { return m_errors[column]; }
    // "&Kontrollera" on the focused template.
    void Kontrollera();
    // "&Ok": takes the valid ones of the selected templates over; false when none was selected.
    bool TakeOver(const QList<int>& selected);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Fits the height of the rows in sight to their text, once per row and loading.
    void fitVisibleRows();
    void showTemplates();
    void showRows(int index);
    QList<int> selectedTemplates() const;

    TFramePropMallar& m_page;
    data::TvbnData& m_data;
    QList<Template> m_templates;
    QStringList m_errors[ColumnCount];
    QBitArray m_fitted;
};

} // namespace norvika::admin
