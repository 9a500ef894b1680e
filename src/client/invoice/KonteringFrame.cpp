// TFrameKontering: the widgets of the coding frame over TKonteringLogic.

#include "KonteringFrame.h"

#include "RunAction.h"
#include "Belopp.h"
#include "ExcelExportF.h"
#include "MeddelandeF.h"
#include "ElidingLabel.h"
#include "Msgdlg.h"
#include "ErpSys.h"
#include "Funkp.h"
#include "NoteringF.h"
#include "PopupF.h"
#include "ScreenFit.h"
#include "SelectUsersF.h"
#include "WaitF.h"
#include "vbDevExpress.h"
#include "vbFunc.h"

#include "core/Settings.h"
#include "db/DbError.h"
#include "db/Format.h"
#include "grid/DataGrid.h"
#include "grid/GridColumn.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <cmath>

namespace norvika::invoice {

namespace {

// The kind decides how TFieldLink turns a field value into editor content and back. kNumber
// formats with decimals, kUpper upper-cases, kCheckJN stores "J" or "N", and kCheck10 stores 1 or
// 0. Labels and combo boxes are mainly told apart by their widget class, so kLabel and kCombo
// chiefly document the binding at the call.
enum LinkKind { kText = 0, kUpper, kNumber, kDate, kCheckJN, kCheck10, kLabel, kCombo };

// Gives null for a closed dataset, so callers test the pointer instead of checking Active() first.
db::Field* fieldOf(db::ClientDataSet& ds, const QString& name)
{
    return ds.Active() ? ds.FindField(name) : nullptr;
}

// A record being inserted counts even while the dataset still reports itself empty; otherwise the
// fields of a brand new invoice would show blank and refuse input until the first post. Most
// handlers below ask this before they touch a field.
bool hasRecord(const db::ClientDataSet& ds)
{
    return ds.Active() && (!ds.IsEmpty() || ds.State() == db::DataSetState::Insert);
}

QString numberText(const QVariant& value, int decimals)
{
    // Null stays an empty text, so the user can tell an amount not given from one that is zero.
    if (value.isNull() || !value.isValid())
        return QString();
    return data::BeloppText(value.toDouble(), decimals);
}


// Whether the number typed (a text) is the field's value as the editor shows it.
bool sameNumber(const QVariant& stored, const QVariant& typed, int decimals)
{
    // The stored value is rounded to the decimals on show before it is compared. With four
    // decimals, a stored 11.30004 is displayed as 11.3, so leaving the field untouched counts as
    // no change and the finer value survives. Text that can't be read as a number gives false and
    // goes on to the field, which then refuses it in its own words.
    const std::optional<double> n = db::readNumber(typed.toString());
    return !typed.isNull() && n && shared::RoundDecimals(stored.toDouble(), decimals) == *n;
}

// Approver ids as typed ("anna bo", "ANNA;BO") in the form of the lists the picker writes:
// upper case, each id followed by ";".
QString approverList(const QString& typed)
{
    // One or more separators in a row count as one, and SkipEmptyParts drops the empty pieces at
    // the ends. So "anna, bo;" becomes "ANNA;BO;", and a blank text becomes an empty list with no
    // lone ";".
    static const QRegularExpression separators(QStringLiteral("[;,\\s]+"));
    QString list;
    for (const QString& id : typed.toUpper().split(separators, Qt::SkipEmptyParts))
        list += id + QLatin1Char(';');
    return list;
}

// A filter of the whole application that lives as long as its owner.
class ApplicationKeyFilter : public QObject {
public:
    // The owner is also the QObject parent, so the filter is destroyed with it and the function
    // may capture the owner. Installing on qApp makes it see the events of the application's
    // widgets before they reach those widgets.
    ApplicationKeyFilter(QObject* owner, std::function<bool(QObject*, QEvent*)> filter)
        : QObject(owner), m_filter(std::move(filter))
    {
        qApp->installEventFilter(this);
    }
    // This runs before m_filter is destroyed, so no later event can call a function that is
    // already gone.
    ~ApplicationKeyFilter() override { qApp->removeEventFilter(this); }

protected:
    // A true result swallows the event for the whole application, so the function must return
    // false for everything that isn't its own.
    bool eventFilter(QObject* watched, QEvent* event) override { return m_filter(watched, event); }

private:
    std::function<bool(QObject*, QEvent*)> m_filter;
};

// The button belongs to its parent and has no action yet; the caller connects the click and, where
// the button is looked up later, sets the object name.
QToolButton* smallButton(const QString& text, const QString& hint, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

QIcon sealIcon(const QColor& color, const QString& glyph)
{
    QPixmap pm(16, 16);
    // A new QPixmap of a given size has undefined content, so it is cleared before the disc is
    // drawn; the corners outside the disc stay transparent.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawEllipse(1, 1, 14, 14);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(11);
    p.setFont(f);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, glyph);
    return QIcon(pm);
}

// The frame's six images: 0 invalid seal, 1 valid seal, 2 e-mail, 3 accrual.
QList<QIcon> frameImages()
{
    // Positions matter here: showNotesMark takes entry 2, and the period column in setUpGrid pairs
    // its fourth text, "Ja", with entry 3. Inserting an image in the middle would shift the
    // meaning for every column that uses the list.
    return {sealIcon(QColor(200, 40, 40), QStringLiteral("!")), sealIcon(QColor(40, 150, 60), QStringLiteral("✓")),
            sealIcon(QColor(40, 90, 190), QStringLiteral("@")), sealIcon(QColor(200, 130, 20), QStringLiteral("P")),
            QIcon(), QIcon()};
}

// The tab "Noteringar" carries a mark while the invoice has notes.
void showNotesMark(QTabWidget& tabs, const TKonteringLogic& logic)
{
    // Index 1 is the place the constructor gives "Noteringar" among its addTab calls. If the tabs
    // are reordered, this number must follow.
    tabs.setTabIcon(1, logic.NoteringarImage() ? frameImages().at(2) : QIcon());
}

// The grid helpers with the program's registry path, where the grid layouts lie.
std::unique_ptr<shared::TvbDevExpress> devExpress()
{
    // Each call builds a new helper, so nothing is kept between loading, saving and resetting a
    // layout except what is stored under this registry key. Every caller must therefore use the
    // same key, or a saved layout would not be found again.
    auto dev = std::make_unique<shared::TvbDevExpress>();
    dev->RegistryKey = QStringLiteral("\\Software\\Vebro\\Norvika");
    return dev;
}

} // namespace

// One control bound to one field: shows the field's value and hands what the user typed to the
// field, where the core's checks run.
class TFieldLink : public QObject {
public:
    // The link is a child of its editor and dies with it, while the frame and the dataset are held
    // by reference and must outlive it. The widget's class picks the signals that lead to
    // commit(); a label matches no branch, so it is display only.
    TFieldLink(TFrameKontering& frame, db::ClientDataSet& ds, QWidget* editor, const QString& field, int kind, int decimals)
        : QObject(editor), m_frame(frame), m_ds(ds), m_editor(editor), m_field(field), m_kind(kind), m_decimals(decimals)
    {
        if (auto* e = qobject_cast<QLineEdit*>(editor)) {
            connect(e, &QLineEdit::editingFinished, this, [this] { commit(); });
            if (kind == kUpper)
                connect(e, &QLineEdit::textEdited, e, [e](const QString& text) {
                    // setText moves the cursor to the end, so its position is saved and put back;
                    // otherwise typing in the middle of a text would jump. textEdited is emitted
                    // for the user's own edits and not for setText, so the handler doesn't call
                    // itself.
                    const int pos = e->cursorPosition();
                    e->setText(text.toUpper());
                    e->setCursorPosition(pos);
                });
        } else if (auto* d = qobject_cast<QDateEdit*>(editor)) {
            connect(d, &QDateEdit::editingFinished, this, [this] { commit(); });
        } else if (auto* c = qobject_cast<QCheckBox*>(editor)) {
            // KREDIT is left out because buildKonteringTab sends that click to KreditClick in the
            // core, which decides whether the change goes through. The link still refreshes the
            // box from the field.
            if (kind != kCheckJN || field != QLatin1String("KREDIT"))
                connect(c, &QCheckBox::clicked, this, [this] { commit(); });
        } else if (auto* cb = qobject_cast<QComboBox*>(editor)) {
            // An editable combo box can change by choosing from the list or by typing, so both
            // ways lead to commit(). When one choice triggers both, the second call finds the
            // field already equal and stops.
            connect(cb, &QComboBox::activated, this, [this] { commit(); });
            if (cb->lineEdit())
                connect(cb->lineEdit(), &QLineEdit::editingFinished, this, [this] { commit(); });
        }
    }

    QString fieldName() const { return m_field; }

    // The direction from field to editor. With no current record the value is null, and each kind
    // of editor then shows its blank form.
    void refresh()
    {
        db::Field* f = hasRecord(m_ds) ? fieldOf(m_ds, m_field) : nullptr;
        const QVariant v = f ? f->Value() : QVariant();
        // Filling the editor is not something the user did, so its own signals are held back until
        // the function returns.
        QSignalBlocker block(m_editor);
        if (auto* e = qobject_cast<QLineEdit*>(m_editor)) {
            const QString text = m_kind == kNumber ? numberText(v, m_decimals) : shared::VarToStrEmpty(v).trimmed();
            // Setting an identical text would still reset the cursor and the selection, so it is
            // skipped.
            if (e->text() != text)
                e->setText(text);
        } else if (auto* l = qobject_cast<QLabel*>(m_editor)) {
            l->setText(m_kind == kNumber ? numberText(v, m_decimals) : shared::VarToStrEmpty(v).trimmed());
        } else if (auto* d = qobject_cast<QDateEdit*>(m_editor)) {
            // A date editor can't be empty. The minimum date stands in for null, and
            // buildKonteringTab gives that date a blank special text; editorValue() turns it back
            // into null.
            d->setDate(v.isValid() && !v.isNull() ? v.toDateTime().date() : d->minimumDate());
        } else if (auto* c = qobject_cast<QCheckBox*>(m_editor)) {
            // For the 1/0 kind just the value 1 ticks the box; null and other numbers leave it
            // clear.
            c->setChecked(m_kind == kCheck10 ? v.toInt() == 1 : data::IsJa(v));
        } else if (auto* cb = qobject_cast<QComboBox*>(m_editor)) {
            cb->setCurrentText(shared::VarToStrEmpty(v).trimmed());
        }
    }

    // The direction from editor to field. The result must have the same form that refresh() can
    // show, since commit() compares it with the stored value to find out whether anything changed.
    QVariant editorValue() const
    {
        if (auto* e = qobject_cast<QLineEdit*>(m_editor)) {
            // A number goes to its field as typed: the field reads it the one way and refuses
            // what is none, or lies beyond it, in its own words with the text as the user wrote it.
            if (m_kind == kNumber)
                return e->text().trimmed().isEmpty() ? QVariant() : QVariant(e->text().trimmed());
            // ATTEST1 and ATTEST2 hold lists of ids and not one code, so they are normalised the
            // way the picker writes them. "anna bo" goes to the field as "ANNA;BO;".
            if (m_kind == kUpper && m_field.startsWith(QLatin1String("ATTEST")))
                return approverList(e->text());
            return m_kind == kUpper ? e->text().trimmed().toUpper() : e->text().trimmed();
        }
        // The blank date goes back to the field as null; otherwise an untouched empty date would
        // be stored as 1 January 1900.
        if (auto* d = qobject_cast<QDateEdit*>(m_editor))
            return d->date() == d->minimumDate() ? QVariant() : QVariant(QDateTime(d->date(), QTime(0, 0)));
        if (auto* c = qobject_cast<QCheckBox*>(m_editor)) {
            if (m_kind == kCheck10)
                return c->isChecked() ? 1 : 0;
            return c->isChecked() ? QStringLiteral("J") : QStringLiteral("N");
        }
        if (auto* cb = qobject_cast<QComboBox*>(m_editor))
            return cb->currentText().trimmed().toUpper();
        return {};
    }

    // Runs when the user leaves or clicks the editor: read it, compare with the field, set the
    // field if they differ, then redraw the frame. The record is left in edit state and not posted
    // here.
    void commit()
    {
        // editingFinished can come a second time while the first value is still being set, for
        // instance when a dialog takes the focus. The flag keeps that second call from setting the
        // same value again.
        if (m_committing || !hasRecord(m_ds))
            return;
        db::Field* f = fieldOf(m_ds, m_field);
        if (!f)
            return;
        const QVariant value = editorValue();
        const QVariant old = f->Value();
        // An unchanged value must not put the record in edit state, or tabbing through the head
        // would mark the invoice as changed. A null field equals an empty editor, numbers are
        // compared at the decimals shown, dates by day without the time, and the rest as text. A
        // cleared date or number differs from a stored one and goes on as null.
        const bool same = (old.isNull() || !old.isValid()) ? (value.isNull() || shared::VarToStrEmpty(value).isEmpty())
                          : m_kind == kNumber ? sameNumber(old, value, m_decimals)
                          : m_kind == kDate   ? (value.isValid() && old.toDateTime().date() == value.toDateTime().date())
                                              : shared::VarToStrEmpty(old).trimmed() == shared::VarToStrEmpty(value);
        if (same)
            return;
        m_committing = true;
        // EditIfBrowse comes first because a field can be written only when its dataset is in an
        // edit or insert state. RunAction tells whether the whole step went through.
        const bool taken = data::RunAction([&] {
            data::EditIfBrowse(m_ds);
            f->SetValue(value);
        });
        m_committing = false;
        // A refused value gives way to the field's own again, also in the field being typed in.
        if (!taken)
            refresh();
        // Setting one field can change others, and also captions, visibility and what may be
        // edited, so the whole frame is redrawn and not just this editor.
        m_frame.Uppdatera();
    }

private:
    // Both references point into the frame: the dataset belongs to the core that the frame owns.
    TFrameKontering& m_frame;
    db::ClientDataSet& m_ds;
    QWidget* m_editor;
    QString m_field;
    int m_kind;
    // Used for kNumber alone, both when the number is shown and when a typed number is compared
    // with the stored one.
    int m_decimals;
    // True just while SetValue runs; see commit().
    bool m_committing = false;
};

// ---- construction ----------------------------------------------------------------------------

TFrameKontering::TFrameKontering(data::TvbnData& data, QWidget* parent)
    : QWidget(parent)
    , m_logic(std::make_unique<TKonteringLogic>(data))
    , cdsLevFaktura(m_logic->cdsLevFaktura)
    , cdsLevTransar(m_logic->cdsLevTransar)
    , cdsAttest(m_logic->cdsAttest)
    , cdsData(m_logic->cdsData)
    , m_data(data)
{
    setObjectName(QStringLiteral("FrameKontering"));
    setProperty(shared::kFormProperty, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto* strip = new QWidget(this);
    buildStrip(strip);
    layout->addWidget(strip);
    pcKontering = new QTabWidget(this);
    // The order of these three calls fixes the tab numbers: Initiera selects tab 0 and
    // showNotesMark marks tab 1. The builders also create the grids that setUpGrid, setUpMenus and
    // eventFilter work on, so they must run first.
    pcKontering->addTab(buildKonteringTab(), QStringLiteral("Kontering"));
    pcKontering->addTab(buildNoteringarTab(), QStringLiteral("Noteringar"));
    pcKontering->addTab(buildSparningTab(), QStringLiteral("Spårning"));
    // Lets eventFilter hold back a click on the tabs while the invoice has no supplier.
    pcKontering->tabBar()->installEventFilter(this);
    layout->addWidget(pcKontering, 1);
    setUpGrid();
    setUpMenus();

    // A replaceable function: the approval log calls it to show a stored e-mail, so another way of
    // showing messages can be set from outside without touching the grid code.
    ShowMeddelande = [this](const QString& subject, const QString& body, const QString& header) {
        data::VisaMeddelande(this, subject, body, header);
    };
    // The core reports its own changes here. While Uppdatera is already running, a report is
    // dropped, because that run is reading the state anyway.
    m_logic->OnStateChanged = [this] {
        if (!m_updating)
            Uppdatera();
    };
    m_logic->OnFocus = [this](const QString& what) { focusRequested(what); };
    // The linked editors are bound to these two datasets, so a reload, a move to another record or
    // a change of state in either redraws the frame. Coding rows are shown by the grid, which has
    // cdsLevTransar set directly.
    for (db::ClientDataSet* ds : {&cdsLevFaktura, &cdsData}) {
        connect(ds, &db::ClientDataSet::resetDone, this, [this] { Uppdatera(); });
        connect(ds, &db::ClientDataSet::currentRowChanged, this, [this] { Uppdatera(); });
        connect(ds, &db::ClientDataSet::stateChanged, this, [this] { Uppdatera(); });
    }
    for (db::ClientDataSet* list : {&m_logic->cdsSearchObjekt1, &m_logic->cdsSearchObjekt2})
        connect(list, &db::ClientDataSet::resetDone, this, [this] {
            // The combo boxes are filled just in combo mode; SetObjektCombos fills them itself
            // when that mode is turned on.
            if (m_objektCombos)
                fillObjektCombos();
        });
    // The mark of the tab "Noteringar" follows the notes themselves: a cancelled change reads them
    // anew after the frame has been refreshed.
    for (auto signal : {&db::ClientDataSet::resetDone, &db::ClientDataSet::stateChanged})
        connect(&m_logic->cdsNoteringar, signal, this, [this] { showNotesMark(*pcKontering, *m_logic); });
    connect(&m_logic->cdsNoteringar, &db::ClientDataSet::rowInserted, this, [this] { showNotesMark(*pcKontering, *m_logic); });
    connect(&m_logic->cdsNoteringar, &db::ClientDataSet::rowRemoved, this, [this] { showNotesMark(*pcKontering, *m_logic); });
    connect(&m_logic->cdsNoteringar, &db::ClientDataSet::currentRowChanged, this, [this] {
        // The note list has no body column; the text of the current note is shown below it
        // instead, and is cleared when there is no current note.
        mNoteringBody->setPlainText(hasRecord(m_logic->cdsNoteringar) ? m_logic->cdsNoteringar.FieldByName(QStringLiteral("BODY")).AsString()
                                                                       : QString());
    });
}

TFrameKontering::~TFrameKontering()
{
    // The grids go before the core whose datasets they show.
    m_logic->OnStateChanged = nullptr;
    m_logic->OnFocus = nullptr;
    // Members are destroyed before the QWidget base deletes its child widgets, so without this
    // loop m_logic and its datasets would be gone while the grids still pointed at them. The
    // callbacks are cleared first because they capture this frame, and each pointer is set to null
    // because eventFilter and AfterCancel test it.
    for (grid::DataGrid** g : {&cxgKontering, &cxgNoteringar, &cxgAttest, &cxgEpost}) {
        delete *g;
        *g = nullptr;
    }
}

TFieldLink* TFrameKontering::link(QWidget* editor, const char* field, int kind, int decimals)
{
    // The field name picks the dataset: the approver fields ATTEST1 and ATTEST2 live in cdsData,
    // all other linked fields in cdsLevFaktura. A new field whose name starts with ATTEST would go
    // to cdsData as well.
    db::ClientDataSet& ds = QByteArray(field).startsWith("ATTEST") ? cdsData : cdsLevFaktura;
    auto* l = new TFieldLink(*this, ds, editor, QString::fromLatin1(field), kind, decimals);
    // m_links doesn't own the links, since each belongs to its editor. Uppdatera walks this list,
    // so an editor that was linked must live as long as the frame is being refreshed.
    m_links << l;
    return l;
}

void TFrameKontering::buildStrip(QWidget* host)
{
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(4, 0, 4, 0);
    // The tooltip stays empty here because the name of the ERP system is filled in by Initiera.
    bRefreshERP = smallButton(QStringLiteral("⟳"), QString(), host);
    bRefreshERP->setObjectName(QStringLiteral("bRefreshERP"));
    connect(bRefreshERP, &QToolButton::clicked, this, [this] {
        data::TWaitForm wait(this);
        wait.SetMeddelande(QStringLiteral("Uppdaterar fakturan från ") + (m_data.ErpSystem ? m_data.ErpSystem->ErpInfo().Name : QString()));
        wait.show();
        // The refresh below blocks the event loop, so the wait window gets its chance to be
        // painted now; otherwise it would stay blank until the work is over.
        QApplication::processEvents();
        data::RunAction([&] { m_logic->RefreshErp(); });
        wait.hide();
        Uppdatera();
    });
    row->addWidget(bRefreshERP);
    row->addWidget(new QLabel(QStringLiteral("Doknr:"), host));
    lDokNr = new QLabel(host);
    lDokNr->setMinimumWidth(70);
    link(lDokNr, "DOKNR", kLabel);
    row->addWidget(lDokNr);
    row->addWidget(new QLabel(QStringLiteral("Löpnr:"), host));
    lLopNr = new QLabel(host);
    lLopNr->setMinimumWidth(60);
    link(lLopNr, "visaSysNr", kLabel);
    row->addWidget(lLopNr);
    // Hidden until applyEditability gets a text from OverforingsSparrText(); the release button
    // beside it additionally needs KanSlappaSparr().
    lOverforsSparr = new QLabel(host);
    lOverforsSparr->setObjectName(QStringLiteral("lOverforsSparr"));
    QPalette warning = lOverforsSparr->palette();
    warning.setColor(QPalette::WindowText, QColor(0xb0, 0, 0));
    lOverforsSparr->setPalette(warning);
    QFont strong = lOverforsSparr->font();
    strong.setBold(true);
    lOverforsSparr->setFont(strong);
    lOverforsSparr->hide();
    row->addWidget(lOverforsSparr);
    bSlappSparr = new QPushButton(QStringLiteral("Släpp spärr..."), host);
    bSlappSparr->setObjectName(QStringLiteral("bSlappSparr"));
    bSlappSparr->setToolTip(QStringLiteral("Släpp spärren när du har kontrollerat i affärssystemet att fakturan inte finns där"));
    bSlappSparr->hide();
    connect(bSlappSparr, &QPushButton::clicked, this, [this] { SlappSparrClick(); });
    row->addWidget(bSlappSparr);
    row->addStretch(1);
    lStatus = new QLabel(host);
    lStatus->setAlignment(Qt::AlignCenter);
    lStatus->setMinimumWidth(160);
    QFont bold = lStatus->font();
    bold.setBold(true);
    lStatus->setFont(bold);
    // This label and the radio buttons of rgStatus share one place: applyEditability shows one or
    // the other depending on StatusChoiceVisible().
    link(lStatus, "extrastatustext", kLabel);
    row->addWidget(lStatus);
    rgStatus = new QWidget(host);
    auto* statusRow = new QHBoxLayout(rgStatus);
    statusRow->setContentsMargins(0, 0, 0, 0);
    m_statusGroup = new QButtonGroup(rgStatus);
    // The numbers are the button ids and at the same time the values written to EXTRASTATUS. A
    // click on "Makulerad" hands 9 to statusClicked, which stores it unchanged.
    const std::pair<const char*, int> choices[] = {{"Normal", 0}, {"Vilande", 1}, {"Makulerad", 9}};
    for (const auto& [text, value] : choices) {
        auto* r = new QRadioButton(QString::fromUtf8(text), rgStatus);
        m_statusGroup->addButton(r, value);
        statusRow->addWidget(r);
    }
    // idClicked comes from a click and not from setChecked, so when applyEditability ticks the
    // button that matches the record, nothing is written back.
    connect(m_statusGroup, &QButtonGroup::idClicked, this, [this](int id) { statusClicked(id); });
    row->addWidget(rgStatus);
    bMakulera = new QPushButton(QStringLiteral("&Makulera"), host);
    bMakulera->hide();
    row->addWidget(bMakulera);
}

// Builds the head of the invoice, the approver box and the empty coding grid. The head is a grid
// of label and editor pairs in columns 0 to 3, with r as the running row. Each editor is bound by
// link(), and what may be edited is left to applyEditability. The grid's columns are added
// afterwards in setUpGrid.
QWidget* TFrameKontering::buildKonteringTab()
{
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(2, 2, 2, 2);
    auto* top = new QHBoxLayout;
    gbFaktura = new QGroupBox(QStringLiteral("Faktura"), page);
    gbFaktura->setObjectName(QStringLiteral("gbFaktura"));
    auto* g = new QGridLayout(gbFaktura);
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(3);
    int r = 0;

    // Supplier
    bGotoLev = smallButton(QStringLiteral("→"), QStringLiteral("Visa leverantören"), gbFaktura);
    connect(bGotoLev, &QToolButton::clicked, this, [this] { aGotoLevExecute(); });
    eLevNr = new QLineEdit(gbFaktura);
    eLevNr->setObjectName(QStringLiteral("eLevNr"));
    auto* levButton = smallButton(QStringLiteral("▾"), QStringLiteral("Välj leverantör"), gbFaktura);
    connect(levButton, &QToolButton::clicked, this, [this] {
        if (!hasRecord(cdsLevFaktura))
            return;
        // The popup gets both the editor and the dataset, so the choice is made against the
        // invoice record itself; the redraw after it then shows whatever came with the new
        // supplier.
        data::RunAction([&] { popup().DropDownLev(*eLevNr, &cdsLevFaktura); });
        Uppdatera();
    });
    auto* levRow = new QHBoxLayout;
    levRow->addWidget(bGotoLev);
    levRow->addWidget(eLevNr, 1);
    levRow->addWidget(levButton);
    g->addWidget(new QLabel(QStringLiteral("Levnr:"), gbFaktura), r, 0);
    g->addLayout(levRow, r, 1);
    // A long name gives way (ends in "…") rather than widening the card or running under the
    // minimise button at the group's top right.
    lLevNamn = new shared::ElidingLabel(gbFaktura);
    lLevNamn->setObjectName(QStringLiteral("lLevNamn"));
    QFont bold = lLevNamn->font();
    bold.setBold(true);
    lLevNamn->setFont(bold);
    g->addWidget(new QLabel(QStringLiteral("Namn:"), gbFaktura), r, 2);
    g->addWidget(lLevNamn, r, 3);
    link(eLevNr, "ID", kUpper);
    link(lLevNamn, "levnamn", kLabel);
    ++r;

    eFakturaNr = new QLineEdit(gbFaktura);
    eFakturaNr->setObjectName(QStringLiteral("eFakturaNr"));
    g->addWidget(new QLabel(QStringLiteral("Faktura Nr:"), gbFaktura), r, 0);
    g->addWidget(eFakturaNr, r, 1);
    link(eFakturaNr, "LEVFAKTNR", kText);
    eOCR = new QLineEdit(gbFaktura);
    eOCR->setObjectName(QStringLiteral("eOCR"));
    // The pattern also matches an empty text, so a number can be cleared again. The field is
    // linked as text and not as a number, so leading zeros are passed on as typed.
    eOCR->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), eOCR));
    lOCR = new QLabel(QStringLiteral("OCR:"), gbFaktura);
    g->addWidget(lOCR, r, 2);
    g->addWidget(eOCR, r, 3);
    link(eOCR, "OCR", kText);
    ++r;

    const QString dateFormat = QLocale().dateFormat(QLocale::ShortFormat);
    deDatum = new QDateEdit(gbFaktura);
    deDueDatum = new QDateEdit(gbFaktura);
    for (QDateEdit* d : {deDatum, deDueDatum}) {
        d->setCalendarPopup(true);
        // A short date format with a two-digit year, such as dd/MM/yy, would leave the century
        // open, so it is replaced by yyyy-MM-dd. Formats that already contain yyyy are kept as the
        // locale has them.
        d->setDisplayFormat(dateFormat.contains(QLatin1String("yyyy")) ? dateFormat : QStringLiteral("yyyy-MM-dd"));
        // The minimum date and the special text work as a pair: Qt shows the special text when the
        // date equals the minimum, so 1900-01-01 looks blank. TFieldLink relies on this to show
        // and read back a null date.
        d->setMinimumDate(QDate(1900, 1, 1));
        d->setSpecialValueText(QStringLiteral(" "));
        d->setEnabled(false);
    }
    deDatum->setObjectName(QStringLiteral("deDatum"));
    deDueDatum->setObjectName(QStringLiteral("deDueDatum"));
    // Tab from the due date has a target the user can choose, so eventFilter has to see the key
    // before the editor does.
    deDueDatum->installEventFilter(this);
    // Enter in the head's fields with an order of their own (the due date, the objects, the
    // approvers) goes where Tab goes. The main window moves Enter on from a filter of the whole
    // application, which runs before these fields' own; a filter installed later runs first.
    new ApplicationKeyFilter(this, [this](QObject* watched, QEvent* event) {
        // A key press that a widget ignores travels on to its parents, and this filter would see
        // it again there. Accepting only the focused widget means one press is handled once.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || QApplication::focusWidget() != watched)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the keypad carries KeypadModifier and is accepted. Enter together with Shift,
        // Ctrl or Alt is left to others.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        auto* w = static_cast<QWidget*>(watched);
        // The focus may sit in a part inside the date editor, while eventFilter compares with
        // deDueDatum itself, so any widget within it is mapped to the editor.
        QWidget* field = w == deDueDatum || deDueDatum->isAncestorOf(w) ? deDueDatum : w;
        if (field != deDueDatum && field != eObjekt1 && field != eObjekt2 && field != eAttest1 && field != eAttest2)
            return false;
        // The Tab is not sent through Qt but handed straight to the frame's own eventFilter, so
        // the focus rules exist in one place. When those rules find no target they return false,
        // and the original Enter goes on to the other filters.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        return eventFilter(field, &tab);
    });
    g->addWidget(new QLabel(QStringLiteral("Fakturadatum:"), gbFaktura), r, 0);
    g->addWidget(deDatum, r, 1);
    g->addWidget(new QLabel(QStringLiteral("Förfallodatum:"), gbFaktura), r, 2);
    g->addWidget(deDueDatum, r, 3);
    link(deDatum, "DATUM", kDate);
    link(deDueDatum, "DUEDATUM", kDate);
    ++r;

    eBelopp = new QLineEdit(gbFaktura);
    eMoms = new QLineEdit(gbFaktura);
    eBelopp->setObjectName(QStringLiteral("eBelopp"));
    eMoms->setObjectName(QStringLiteral("eMoms"));
    for (QLineEdit* e : {eBelopp, eMoms})
        e->setAlignment(Qt::AlignRight);
    g->addWidget(new QLabel(QStringLiteral("Faktura Belopp:"), gbFaktura), r, 0);
    g->addWidget(eBelopp, r, 1);
    g->addWidget(new QLabel(QStringLiteral("Varav moms:"), gbFaktura), r, 2);
    g->addWidget(eMoms, r, 3);
    link(eBelopp, "BELOPP", kNumber);
    link(eMoms, "MOMS", kNumber);
    ++r;

    cbValuta = new QComboBox(gbFaktura);
    cbValuta->setObjectName(QStringLiteral("cbValuta"));
    cbValuta->setEditable(true);
    cbValuta->setMinimumWidth(70);
    auto* valutaRefresh = smallButton(QStringLiteral("⟳"), QString(), gbFaktura);
    // Initiera and applyEditability find this button by its object name and not through a member,
    // so the name must stay the same in all three places.
    valutaRefresh->setObjectName(QStringLiteral("bValutaRefresh"));
    connect(valutaRefresh, &QToolButton::clicked, this, [this] {
        data::RunAction([&] { m_logic->RefreshValuta(); });
        Uppdatera();
    });
    eKurs = new QLineEdit(gbFaktura);
    eKurs->setObjectName(QStringLiteral("eKurs"));
    eKurs->setAlignment(Qt::AlignRight);
    // A rate shows whole ("11,3000"), never only its last digits.
    eKurs->setMinimumWidth(eKurs->fontMetrics().horizontalAdvance(QStringLiteral("000,0000")) + 10);
    lKurs = new QLabel(QStringLiteral("Kurs:"), gbFaktura);
    auto* valutaRow = new QHBoxLayout;
    valutaRow->addWidget(cbValuta);
    valutaRow->addWidget(valutaRefresh);
    valutaRow->addWidget(lKurs);
    valutaRow->addWidget(eKurs, 1);
    g->addLayout(valutaRow, r, 1);
    link(cbValuta, "VALUTA", kCombo);
    // Rates are shown and compared with four decimals, where the amounts above use the default of
    // link().
    link(eKurs, "VALUTAKURS", kNumber, 4);
    lRefNr = new QLabel(QStringLiteral("Ref Nr:"), gbFaktura);
    eRefNr = new QLineEdit(gbFaktura);
    eRefNr->setObjectName(QStringLiteral("eRefNr"));
    g->addWidget(lRefNr, r, 2);
    g->addWidget(eRefNr, r, 3);
    link(eRefNr, "REFNR", kText);
    ++r;

    eObjekt1 = new QLineEdit(gbFaktura);
    eObjekt2 = new QLineEdit(gbFaktura);
    eObjekt1->setObjectName(QStringLiteral("eObjekt1"));
    eObjekt2->setObjectName(QStringLiteral("eObjekt2"));
    lObjekt1 = new QLabel(QStringLiteral("Objekt1"), gbFaktura);
    lObjekt2 = new QLabel(QStringLiteral("Objekt2"), gbFaktura);
    // First column of the current pair: Objekt1 takes columns 0 and 1, and the step of 2 puts
    // Objekt2 in columns 2 and 3 of the same row.
    int col = 0;
    for (auto [label, edit, field] : {std::tuple{lObjekt1, eObjekt1, "OBJEKT1"}, std::tuple{lObjekt2, eObjekt2, "OBJEKT2"}}) {
        auto* b = smallButton(QStringLiteral("▾"), QString(), gbFaktura);
        // Plain copies for the lambdas below, which outlive this loop and can't hold on to its
        // loop variables.
        QLineEdit* target = edit;
        const QString name = QString::fromLatin1(field);
        connect(b, &QToolButton::clicked, this, [this, target, name] { LookupPopup(name, *target, false); });
        // An alternative to the line edit and its popup button for the same field. It stays hidden
        // until SetObjektCombos(true) swaps them.
        auto* combo = new QComboBox(gbFaktura);
        // SetObjektCombos builds these names from a prefix and "Objekt1" or "Objekt2": "e" for the
        // edit, "b" for the button, "cb" for the combo box. All three must follow that pattern to
        // be found.
        combo->setObjectName(name == QLatin1String("OBJEKT1") ? QStringLiteral("cbObjekt1") : QStringLiteral("cbObjekt2"));
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        combo->hide();
        (name == QLatin1String("OBJEKT1") ? cbObjekt1 : cbObjekt2) = combo;
        connect(combo, &QComboBox::activated, this, [this, combo, name](int index) {
            if (!hasRecord(cdsLevFaktura))
                return;
            data::RunAction([&] {
                data::EditIfBrowse(cdsLevFaktura);
                // The entry's text is the name with the number beside it, so the bare number is
                // taken from the item data. For the blank first entry that is an empty string,
                // which clears the object.
                cdsLevFaktura.FieldByName(name).SetAsString(combo->itemData(index).toString());
            });
            Uppdatera();
        });
        b->setObjectName(name == QLatin1String("OBJEKT1") ? QStringLiteral("bObjekt1") : QStringLiteral("bObjekt2"));
        auto* h = new QHBoxLayout;
        h->addWidget(edit, 1);
        h->addWidget(combo, 1);
        h->addWidget(b);
        g->addWidget(label, r, col);
        g->addLayout(h, r, col + 1);
        link(edit, field, kUpper);
        col += 2;
    }
    ++r;

    cbKredit = new QCheckBox(QStringLiteral("Kredit"), gbFaktura);
    cbKredit->setObjectName(QStringLiteral("cbKredit"));
    // By now the box has already changed on screen. KreditClick decides about the field, and
    // Uppdatera then sets the box from the field, so a refused click is undone for the user.
    connect(cbKredit, &QCheckBox::clicked, this, [this](bool checked) {
        if (!hasRecord(cdsLevFaktura))
            return;
        bool ok = false;
        data::RunAction([&] { ok = m_logic->KreditClick(checked); });
        Q_UNUSED(ok);
        Uppdatera();
    });
    link(cbKredit, "KREDIT", kCheckJN);
    eKreditNummer = new QLineEdit(gbFaktura);
    eKreditNummer->setObjectName(QStringLiteral("eKreditNummer"));
    eKreditNummer->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), eKreditNummer));
    link(eKreditNummer, "KREDITNUMMER", kText);
    auto* kreditButton = smallButton(QStringLiteral("▾"), QString(), gbFaktura);
    kreditButton->setObjectName(QStringLiteral("bKreditNummer"));
    // The false tells LookupPopup to write the chosen invoice to the field of the head and not
    // into a grid editor.
    connect(kreditButton, &QToolButton::clicked, this, [this] { LookupPopup(QStringLiteral("KREDITNUMMER"), *eKreditNummer, false); });
    lKreditDokNr = new QLabel(gbFaktura);
    lKreditDokNr->setFont(bold);
    link(lKreditDokNr, "kreditdoknr", kLabel);
    cbDiskretion = new QCheckBox(QStringLiteral("Diskretion:"), gbFaktura);
    link(cbDiskretion, "AUTHORISED", kCheck10);
    cbPayBlock = new QCheckBox(QStringLiteral("Spärrad för utbetalning"), gbFaktura);
    link(cbPayBlock, "PAYBLOCK", kCheckJN);
    auto* kreditRow = new QHBoxLayout;
    kreditRow->addWidget(cbKredit);
    kreditRow->addWidget(eKreditNummer);
    kreditRow->addWidget(kreditButton);
    kreditRow->addWidget(lKreditDokNr);
    kreditRow->addStretch(1);
    kreditRow->addWidget(cbDiskretion);
    kreditRow->addWidget(cbPayBlock);
    // The credit row holds controls of varying width, so it spans all four columns instead of
    // following the label and editor pairs.
    g->addLayout(kreditRow, r, 0, 1, 4);
    ++r;
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    bMinimera = smallButton(QStringLiteral("▴"), QStringLiteral("Minityrer|Visa fler rader"), gbFaktura);
    bMinimera->setObjectName(QStringLiteral("bMinimera"));
    connect(bMinimera, &QToolButton::clicked, this, [this] { MinimeraClick(); });
    // Column 4 lies outside the pairs in columns 0 to 3, so the button keeps its corner and is
    // still reachable when the box is cut down to its top rows.
    g->addWidget(bMinimera, 0, 4, Qt::AlignRight | Qt::AlignTop);
    top->addWidget(gbFaktura, 3);

    auto* gbAttest = new QGroupBox(QStringLiteral("Attest"), page);
    auto* a = new QGridLayout(gbAttest);
    eAttest1 = new QLineEdit(gbAttest);
    eAttest2 = new QLineEdit(gbAttest);
    eAttest1->setObjectName(QStringLiteral("eAttest1"));
    eAttest2->setObjectName(QStringLiteral("eAttest2"));
    int ar = 0;
    for (auto [caption, edit, level] : {std::tuple{"Godkänna:", eAttest1, atAttest1}, std::tuple{"Attest:", eAttest2, atAttest2}}) {
        auto* b = smallButton(QStringLiteral("▾"), QString(), gbAttest);
        b->setObjectName(level == atAttest1 ? QStringLiteral("bAttest1") : QStringLiteral("bAttest2"));
        // A plain copy for the lambda, as with the object fields above; each button keeps its own
        // level.
        const TAttestTyp lvl = level;
        connect(b, &QToolButton::clicked, this, [this, lvl] { AttestPickerPopup(lvl); });
        a->addWidget(new QLabel(QString::fromUtf8(caption), gbAttest), ar, 0);
        a->addWidget(edit, ar, 1);
        a->addWidget(b, ar, 2);
        // These names start with ATTEST, so link() binds the two editors to cdsData, and what is
        // typed is turned into an id list.
        link(edit, level == atAttest1 ? "ATTEST1" : "ATTEST2", kUpper);
        ++ar;
    }
    bGodkanna = new QPushButton(QStringLiteral("G&odkänna"), gbAttest);
    bGodkanna->setObjectName(QStringLiteral("bGodkanna"));
    a->addWidget(bGodkanna, ar, 1);
    // Why an approval in the log does not count toward the invoice's state.
    lOgiltigaAttester = new QLabel(gbAttest);
    lOgiltigaAttester->setObjectName(QStringLiteral("lOgiltigaAttester"));
    lOgiltigaAttester->setWordWrap(true);
    lOgiltigaAttester->setStyleSheet(QStringLiteral("color: #b00000;"));
    lOgiltigaAttester->hide();
    a->addWidget(lOgiltigaAttester, ar + 1, 0, 1, 3);
    a->setRowStretch(ar + 2, 1);
    top->addWidget(gbAttest, 1);
    v->addLayout(top);

    // These four fields have their own Tab order, which depends on which approver fields are still
    // blank; see eventFilter.
    for (QLineEdit* e : {eObjekt1, eObjekt2, eAttest1, eAttest2})
        e->installEventFilter(this);
    cxgKontering = new grid::DataGrid(page);
    cxgKontering->setObjectName(QStringLiteral("FrameKontering"));
    v->addWidget(cxgKontering, 1);
    return page;
}

// Builds the list of notes with the text of the current one below it. Nothing is edited in place:
// new notes go through NyNotering, and activating a row goes through NoteringDoubleClick.
QWidget* TFrameKontering::buildNoteringarTab()
{
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    auto* ny = new QPushButton(QStringLiteral("Ny notering"), page);
    ny->setObjectName(QStringLiteral("bNyNotering"));
    connect(ny, &QPushButton::clicked, this, [this] { NyNotering(); });
    auto* h = new QHBoxLayout;
    h->addWidget(ny);
    h->addStretch(1);
    v->addLayout(h);
    auto* split = new QSplitter(Qt::Vertical, page);
    cxgNoteringar = new grid::DataGrid(split);
    cxgNoteringar->setObjectName(QStringLiteral("cxgNoteringarDBV"));
    cxgNoteringar->setDataSet(&m_logic->cdsNoteringar);
    cxgNoteringar->addColumn(QStringLiteral("USERID"), QStringLiteral("Sign"), 60);
    // In this format mm is the month and nn the minutes.
    cxgNoteringar->addColumn(QStringLiteral("TIDPUNKT"), QStringLiteral("Tidpunkt"), 120).setDisplayFormat(QStringLiteral("yyyy-mm-dd hh:nn"));
    cxgNoteringar->addColumn(QStringLiteral("SUBJECT"), QStringLiteral("Ärende"), 400);
    cxgNoteringar->setEditable(false);
    connect(cxgNoteringar, &grid::DataGrid::recordActivated, this, [this] { NoteringDoubleClick(); });
    mNoteringBody = new QPlainTextEdit(split);
    mNoteringBody->setReadOnly(true);
    v->addWidget(split, 1);
    return page;
}

// Builds the tracking tab: the approval log, the e-mails sent for the invoice, and two small boxes
// with facts shown as labels. Both lists are read-only, and changes to them go through actions in
// the core.
QWidget* TFrameKontering::buildSparningTab()
{
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    auto* split = new QSplitter(Qt::Vertical, page);
    auto* gbAttester = new QGroupBox(QStringLiteral("Attester"), split);
    auto* av = new QVBoxLayout(gbAttester);
    cxgAttest = new grid::DataGrid(gbAttester);
    cxgAttest->setObjectName(QStringLiteral("cxgAttestDBV"));
    cxgAttest->setDataSet(&m_logic->cdsSparaAttest);
    const QList<QIcon> images = frameImages();
    grid::GridColumn& ok = cxgAttest->addColumn(QStringLiteral("IsOk"), QStringLiteral("Ok"), 30);
    ok.setImages(images);
    cxgAttest->addColumn(QStringLiteral("typnamn"), QStringLiteral("Typ"), 160);
    cxgAttest->addColumn(QStringLiteral("USERID"), QStringLiteral("ID"), 60);
    cxgAttest->addColumn(QStringLiteral("usernamn"), QStringLiteral("Namn"), 180);
    cxgAttest->addColumn(QStringLiteral("TIDPUNKT"), QStringLiteral("Tidpunkt"), 160).setDisplayFormat(QStringLiteral("yyyy-mm-dd hh:nn:ss"));
    cxgAttest->addColumn(QStringLiteral("IsEMail"), QStringLiteral("E-post"), 50).setImages(images);
    cxgAttest->setEditable(false);
    connect(cxgAttest, &grid::DataGrid::recordActivated, this, [this] {
        db::ClientDataSet& log = m_logic->cdsSparaAttest;
        // The log mixes approvals and e-mails. Just the rows with IsEMail above zero have a
        // message to show, so activating any other row does nothing.
        if (!ShowMeddelande || !hasRecord(log) || log.FieldByName(QStringLiteral("IsEMail")).AsInteger() <= 0)
            return;
        ShowMeddelande(log.FieldByName(QStringLiteral("SUBJECT")).AsString(), log.FieldByName(QStringLiteral("BODY")).AsString(),
                       log.FieldByName(QStringLiteral("HEADER")).AsString());
    });
    // Key presses can arrive at the grid or at the view inside it, depending on which has the
    // focus, so both are watched for the Delete key.
    cxgAttest->installEventFilter(this);
    cxgAttest->view()->installEventFilter(this);
    av->addWidget(cxgAttest);

    gbEpost = new QGroupBox(QStringLiteral("E-post"), split);
    auto* ev = new QVBoxLayout(gbEpost);
    cxgEpost = new grid::DataGrid(gbEpost);
    cxgEpost->setObjectName(QStringLiteral("cxgEpostDBV"));
    cxgEpost->setDataSet(&m_logic->cdsEpost);
    cxgEpost->addColumn(QStringLiteral("USERID"), QStringLiteral("ID"), 56);
    cxgEpost->addColumn(QStringLiteral("usernamn"), QStringLiteral("Namn"), 210);
    grid::GridColumn& skickat = cxgEpost->addColumn(QStringLiteral("SKICKAT"), QStringLiteral("Skickat"));
    skickat.setDisplayFormat(QStringLiteral("yyyy-mm-dd hh:nn"));
    // The width is measured from a sample as long as the longest date shown, plus 24 pixels, so
    // the time is not cut off when the font is larger.
    skickat.setWidth(cxgEpost->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + 24);
    cxgEpost->addColumn(QStringLiteral("EPOST"), QStringLiteral("E-postadress"), 178);
    cxgEpost->setEditable(false);
    // With this policy Qt builds the context menu from the widget's own actions, so adding the two
    // actions below is enough.
    cxgEpost->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* radera = new QAction(QStringLiteral("&Radera"), cxgEpost);
    connect(radera, &QAction::triggered, this, [this] {
        data::RunAction([&] { m_logic->EMailDelete(); });
    });
    auto* skicka = new QAction(QStringLiteral("&Skicka igen"), cxgEpost);
    connect(skicka, &QAction::triggered, this, [this] {
        data::RunAction([&] { m_logic->EMailResend(); });
    });
    cxgEpost->addAction(radera);
    cxgEpost->addAction(skicka);
    connect(cxgEpost, &grid::DataGrid::recordActivated, this, [this] {
        data::RunAction([&] { m_logic->EMailResend(); });
    });
    ev->addWidget(cxgEpost);
    // The e-mail box keeps its height when the tab grows; the approvers take the rest.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    connect(split, &QSplitter::splitterMoved, this, [this] {
        // The height is just stored here. Putting it back is done through SetEpostHeight, which
        // the owner of the frame calls with a height.
        platform::registry()->setValue(QStringLiteral("forms/framekontering/gbEpost/height"), gbEpost->height());
    });
    v->addWidget(split, 1);

    auto* bottom = new QHBoxLayout;
    gbKrediterad = new QGroupBox(QStringLiteral("Krediterad"), page);
    auto* kf = new QFormLayout(gbKrediterad);
    lKrediteradLopNr = new QLabel(gbKrediterad);
    lKrediteradDokNr = new QLabel(gbKrediterad);
    kf->addRow(QStringLiteral("Löp nr:"), lKrediteradLopNr);
    kf->addRow(QStringLiteral("Dok nr:"), lKrediteradDokNr);
    link(lKrediteradLopNr, "kreditsystemnr", kLabel);
    // The same field is also shown in the credit row of the head; each label has its own link and
    // both are refreshed by Uppdatera.
    link(lKrediteradDokNr, "kreditdoknr", kLabel);
    bottom->addWidget(gbKrediterad);
    auto* gbInst = new QGroupBox(QStringLiteral("Inställningar"), page);
    auto* inf = new QFormLayout(gbInst);
    lTolkId = new QLabel(gbInst);
    inf->addRow(QStringLiteral("ID:"), lTolkId);
    link(lTolkId, "tolkid", kLabel);
    bottom->addWidget(gbInst);
    bottom->addStretch(1);
    v->addLayout(bottom);
    return page;
}

// Adds the columns of the coding grid and connects it to the core: the model callbacks ask the
// core what may be edited and what the footer shows, while keys go to gridKey. It needs the grid
// that buildKonteringTab created, and Initiera later relies on these columns when it sets
// visibility and loads the stored layout.
void TFrameKontering::setUpGrid()
{
    grid::DataGrid& g = *cxgKontering;
    g.setDataSet(&cdsLevTransar);
    grid::GridColumn& godk = g.addColumn(QStringLiteral("USERID"), QStringLiteral("Godk"), 30);
    godk.setReadOnly(true);
    // The approver is set by approving and not by typing, so Tab passes the column by, and
    // isLastCell ignores it too.
    godk.setFocusable(false);
    // Widths that show every column up to "Kredit" in the coding side's width of 650 pixels.
    grid::GridColumn& konto = g.addColumn(QStringLiteral("KONTO"), QStringLiteral("Konto"), 60);
    g.addColumn(QStringLiteral("INFO"), QStringLiteral("Info"), 120);
    grid::GridColumn& belopp = g.addColumn(QStringLiteral("BELOPP"), QStringLiteral("Belopp"), 80);
    grid::GridColumn& o1 = g.addColumn(QStringLiteral("OBJEKT1"), QStringLiteral("Objekt1"), 70);
    grid::GridColumn& o2 = g.addColumn(QStringLiteral("OBJEKT2"), QStringLiteral("Objekt2"), 70);
    grid::GridColumn& debet = g.addColumn(QStringLiteral("DEBET"), QStringLiteral("Debet"), 80);
    grid::GridColumn& kredit = g.addColumn(QStringLiteral("KREDIT"), QStringLiteral("Kredit"), 80);
    for (grid::GridColumn* c : {&belopp, &debet, &kredit}) {
        c->setDisplayFormat(QStringLiteral("###,###,##0.00"));
        // This turns on a footer cell for the column; the figure and its colour come from
        // OnGetFooterSummary below, which replaces the text with the core's own.
        c->setSummary(grid::SummaryKind::Sum, QStringLiteral("###,###,##0.00"));
    }
    grid::GridColumn& period = g.addColumn(QStringLiteral("iPeriod"), QStringLiteral("Period"), 50);
    period.setImages(frameImages());
    // The texts run parallel to frameImages(): the fourth belongs to the accrual image, so a row
    // showing that image reads "Ja" where text is wanted.
    period.setImageTexts({QString(), QString(), QString(), QStringLiteral("Ja")});
    period.setReadOnly(true);
    grid::GridColumn& fs = g.addColumn(QStringLiteral("FROMDOCNO"), QStringLiteral("Följesedel"), 64);
    fs.setReadOnly(true);
    fs.setEditorKind(grid::CellEditorKind::Ellipsis);
    for (grid::GridColumn* c : {&konto, &o1, &o2}) {
        c->setEditorKind(grid::CellEditorKind::Popup);
        // The true means that a chosen value is put in the open cell editor and not written to the
        // record. The grid then hands it to the row in the same way as typed text.
        c->OnEditButtonClick = [this](grid::GridColumn& column, QLineEdit& editor) { LookupPopup(column.fieldName(), editor, true); };
    }
    g.setEditable(true);
    g.setFooterVisible(true);
    g.setTabMovesBetweenCells(true);
    // Asked for each cell about to be edited. Both must agree: the invoice as a whole may be
    // edited in the grid, and this particular row may be changed.
    g.model().OnEditing = [this](int row, const grid::GridColumn&) {
        return m_logic->Redigering().GridEdit && m_logic->KanRedigeraRad(row);
    };
    g.model().OnGetFooterSummary = [this](const grid::GridColumn& column, grid::FooterSummary& summary) {
        // The totals are taken from the core and not added up by the grid, so the footer shows the
        // same sums the core works with and can turn red when the core flags one. Columns other
        // than the three amounts leave the summary as it was.
        const TFooter f = m_logic->Footer();
        double value = 0;
        bool red = false;
        if (column.fieldName() == QLatin1String("BELOPP")) {
            value = f.Belopp;
            red = f.BeloppRed;
        } else if (column.fieldName() == QLatin1String("DEBET")) {
            value = f.Debet;
            red = f.DebetRed;
        } else if (column.fieldName() == QLatin1String("KREDIT")) {
            value = f.Kredit;
            red = f.KreditRed;
        } else {
            return;
        }
        summary.value = value;
        summary.text = QLocale().toString(value, 'f', 2);
        summary.style = red ? grid::CellStyle::RedBold() : grid::CellStyle::Bold();
    };
    g.model().OnGetCellHint = [this](int row, const grid::GridColumn& column) -> QString {
        const QVariant v = cdsLevTransar.viewValue(row, *column.field());
        const QString text = shared::VarToStrEmpty(v).trimmed();
        if (text.isEmpty())
            return {};
        // Accounts are looked up for the invoice date and not for today, so an older invoice is
        // explained with what was valid then.
        const QDate datum = cdsLevFaktura.FieldByName(QStringLiteral("DATUM")).AsDate();
        if (column.fieldName() == QLatin1String("KONTO")) {
            QString name;
            return m_data.CheckKonto(QDateTime(datum, QTime(0, 0)), text, name) ? name : QString();
        }
        if (column.fieldName() == QLatin1String("USERID")) {
            data::TLookupCache& cache = m_data.Cache();
            return cache.FindUser(text) ? cache.UserData().FieldByName(QStringLiteral("NAMN")).AsString() : QString();
        }
        if (column.fieldName() == QLatin1String("OBJEKT1") || column.fieldName() == QLatin1String("OBJEKT2")) {
            db::ClientDataSet& list = column.fieldName() == QLatin1String("OBJEKT1") ? m_logic->cdsSearchObjekt1 : m_logic->cdsSearchObjekt2;
            // The object lists may be closed, in which case the hint is simply empty.
            const QVariant name = list.Active() ? list.Lookup(QStringLiteral("NUMMER"), text, QStringLiteral("BENAMNING")) : QVariant();
            return shared::VarToStrEmpty(name);
        }
        return {};
    };
    g.OnEditKeyDown = [this](int row, grid::GridColumn& column, QWidget& editor, QKeyEvent& event) {
        return gridKey(row, column, editor, event);
    };
    // eventFilter uses this to prepare the rows when the focus enters the grid, to post when it
    // leaves, and to catch the balance key when no cell is open.
    g.view()->installEventFilter(this);
    // A row cancelled in the grid leaves an empty grid ready for the first row again.
    cdsLevTransar.AfterCancel = [this](db::ClientDataSet&) {
        // The new row is started from the event loop, after the cancel has run to its end, because
        // the dataset is still inside its own cancel at this point. The focus test keeps a cancel
        // made from elsewhere from opening a row the user didn't ask for.
        if (cxgKontering && cxgKontering->view()->hasFocus())
            QTimer::singleShot(0, this, [this] { data::RunAction([&] { m_logic->NyRad(); }); });
    };
    // Moving or resizing a column stores the layout (once the moving has stopped).
    auto* store = new QTimer(this);
    store->setSingleShot(true);
    // Dragging a column edge sends a stream of resize signals. Each one restarts the 300 ms, so
    // the layout is written once, after the last of them.
    store->setInterval(300);
    connect(store, &QTimer::timeout, this, [this] {
        data::RunAction([&] { devExpress()->SaveStoredProperties(*cxgKontering, QStringLiteral("FrameKontering")); });
    });
    connect(g.view()->header(), &QHeaderView::sectionMoved, store, qOverload<>(&QTimer::start));
    connect(g.view()->header(), &QHeaderView::sectionResized, store, qOverload<>(&QTimer::start));
    connect(&g, &grid::DataGrid::errorOccurred, this, [](const QString& message) { shared::ShowError(message); });
}

// Sets up the context menu of the coding grid and that of the invoice box. What is enabled is
// worked out when a menu opens, not here, so the entries follow the rows and rights of that
// moment.
void TFrameKontering::setUpMenus()
{
    // Replaceable from outside; when it is emptied, the menu entry is hidden the next time the
    // menu opens.
    ExportGrid = [this](grid::DataGrid& g) { data::TExcelExportForm::Export(g, this); };
    pmKontering = new QMenu(this);
    aStandardKonto = pmKontering->addAction(QStringLiteral("Standard konto"));
    aStandardKonto->setToolTip(QStringLiteral("Spara kontot som standard för leverantören"));
    aStandardKonto->setStatusTip(QStringLiteral("Spara kontot som standard för leverantören"));
    connect(aStandardKonto, &QAction::triggered, this, [this] { data::RunAction([&] { m_logic->StandardKonto(); }); });
    aExport = pmKontering->addAction(QStringLiteral("&Export..."));
    aExport->setToolTip(QStringLiteral("Exporterar direkt till MS Excel"));
    connect(aExport, &QAction::triggered, this, [this] {
        if (ExportGrid)
            data::RunAction([&] { ExportGrid(*cxgKontering); });
    });
    aSparaExcel = pmKontering->addAction(QStringLiteral("&Spara som Excel"));
    aSparaExcel->setToolTip(QStringLiteral("Spara till en Excel-fil"));
    connect(aSparaExcel, &QAction::triggered, this, [this] {
        data::RunAction([&] { devExpress()->ExportToExcel(*cxgKontering); });
    });
    QMenu* reset = pmKontering->addMenu(QStringLiteral("&Återställ"));
    connect(reset->addAction(QStringLiteral("&Layout")), &QAction::triggered, this, [this] {
        const auto dev = devExpress();
        dev->ResetProperties(*cxgKontering, QStringLiteral("FrameKontering"));
        // The reset doesn't know about the columns that hang on the ERP system or a setting, so
        // they are shown or hidden again here. Initiera applies the same conditions, and the two
        // places must be kept alike.
        cxgKontering->columnByField(QStringLiteral("iPeriod"))->setVisible(m_data.ErpType == data::erptAdmin);
        grid::GridColumn* godk = cxgKontering->columnByField(QStringLiteral("USERID"));
        godk->setVisible(data::IsJa(m_data.GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("radattest1"), QStringLiteral("J"))));
        godk->setIndex(0);
        // Saved at once; otherwise the old stored layout would come back the next time Initiera
        // loads it.
        dev->SaveStoredProperties(*cxgKontering, QStringLiteral("FrameKontering"));
    });
    connect(reset->addAction(QStringLiteral("&Sortering")), &QAction::triggered, this, [this] {
        // Both ways of ordering the dataset are cleared, so the rows return to their natural
        // order, and the layout without sorting is then stored.
        cdsLevTransar.SetIndexName(QString());
        cdsLevTransar.SetIndexFieldNames(QString());
        data::RunAction([&] { devExpress()->SaveStoredProperties(*cxgKontering, QStringLiteral("FrameKontering")); });
    });
    cxgKontering->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cxgKontering, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const bool rows = cdsLevTransar.Active() && !cdsLevTransar.IsEmpty();
        aExport->setVisible(static_cast<bool>(ExportGrid));
        aExport->setEnabled(rows);
        aSparaExcel->setEnabled(rows);
        aStandardKonto->setEnabled(m_logic->StandardKontoEnabled());
        pmKontering->popup(cxgKontering->mapToGlobal(pos));
    });

    // "Tab-ordning" of the head.
    gbFaktura->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(gbFaktura, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        QMenu* tab = menu.addMenu(QStringLiteral("Tab-ordning"));
        // A setting kept for each user: "1" sends the focus from the due date to the objects,
        // anything else towards the approvers and the coding rows. eventFilter reads it again at
        // each Tab, so a new choice applies at once.
        const QString current = m_data.GetUserDefault(m_data.UserInformation.UserId, QStringLiteral("kontering"), QStringLiteral("tab;objekt"), QStringLiteral("0"));
        QAction* kontering = tab->addAction(QStringLiteral("Förfallodatum->Kontering"));
        // The entry names the field the focus will really reach: Objekt2 when Objekt1 can't be
        // edited, matching the order that eventFilter tries.
        const QString objekt = eObjekt1->isEnabled() ? m_logic->Objekt1Namn() : m_logic->Objekt2Namn();
        QAction* obj = tab->addAction(QStringLiteral("Förfallodatum->%1").arg(objekt));
        for (QAction* a : {kontering, obj})
            a->setCheckable(true);
        (current.trimmed() == QLatin1String("1") ? obj : kontering)->setChecked(true);
        // exec returns null when the menu is closed without a choice, and then neither comparison
        // matches and nothing is saved.
        QAction* chosen = menu.exec(gbFaktura->mapToGlobal(pos));
        if (chosen == kontering || chosen == obj)
            data::RunAction([&] {
                m_data.SaveUserDefault(m_data.UserInformation.UserId, QStringLiteral("kontering"), QStringLiteral("tab;objekt"),
                                       chosen == obj ? QStringLiteral("1") : QStringLiteral("0"));
            });
    });
}

// ---- set-up --------------------------------------------------------------------------------

void TFrameKontering::Initiera(QWidget* frmParent, bool allaFakturor)
{
    ParentForm = frmParent;
    // Set before the core is initialised, so the value is in place if the core's Initiera needs
    // it.
    m_logic->AllaFakturor = allaFakturor;
    m_logic->Initiera();
    // A picker or note dialog set before this call is kept; the standard ones are put in just
    // where none was given.
    if (!ShowPicker) {
        ShowPicker = [this](const TPickerSetup& setup, QString& selected, QWidget* anchor) {
            TSelectUsersForm picker(m_data, this);
            picker.AttestBelopp = setup.AttestBelopp;
            picker.AllowChange = setup.AllowChange;
            picker.SetSelectedUsers(setup.Selected, setup.Typ, setup.InvoiceNr);
            if (anchor)
                shared::PlaceBelow(picker, *anchor);
            const bool ok = picker.exec() == QDialog::Accepted;
            if (ok)
                selected = picker.ASelectedUsers;
            // Called whether the picker was accepted or not, and after the selection has been read
            // from it.
            picker.CloseManual();
            return ok;
        };
    }
    if (!ShowNotering) {
        ShowNotering = [this](QString& subject, QString& body, QString& comment, bool stored) {
            TNoteringForm form(this);
            norvika::data::InitForm(&form);
            form.eSubject->setText(subject);
            form.mBody->setPlainText(body);
            // A stored note can't have its subject or text rewritten; the user can just add a
            // comment, which is why that box appears for stored notes alone.
            form.eSubject->setEnabled(!stored);
            form.mBody->setEnabled(!stored);
            form.mKommentar->setVisible(stored);
            if (form.exec() != QDialog::Accepted)
                return false;
            subject = form.eSubject->text();
            body = form.mBody->toPlainText();
            comment = form.mKommentar->toPlainText();
            return true;
        };
    }

    // Connector-dependent captions and columns.
    VisaObjektNamn();
    const bool admin = m_data.ErpType == data::erptAdmin;
    cxgKontering->columnByField(QStringLiteral("FROMDOCNO"))->setVisible(admin);
    cxgKontering->columnByField(QStringLiteral("iPeriod"))->setVisible(admin);
    cxgKontering->columnByField(QStringLiteral("USERID"))
        ->setVisible(data::IsJa(m_data.GetUserDefault(QString(), QStringLiteral("config"), QStringLiteral("radattest1"), QStringLiteral("J"))));
    const QString erpName = m_data.ErpSystem ? m_data.ErpSystem->ErpInfo().Name : QString();
    bRefreshERP->setToolTip(QStringLiteral("Uppdatera uppgifter från ") + erpName);
    // The button needs all three: the right kind of ERP system, a connector object, and a
    // connector that is active.
    bRefreshERP->setVisible(admin && m_data.ErpSystem && m_data.ErpSystem->Active());
    if (auto* b = findChild<QToolButton*>(QStringLiteral("bValutaRefresh")))
        b->setToolTip(QStringLiteral("Uppdatera valutakurser från ") + erpName);
    lOCR->setVisible(m_logic->OcrVisible());
    eOCR->setVisible(m_logic->OcrVisible());
    // The e-mail box is shown just when a mail account has been set up for the company; an account
    // name of blanks counts as none.
    gbEpost->setVisible(!m_data.GetUserDefault(QString(), QStringLiteral("epost"), QStringLiteral("pop_username"), QString()).trimmed().isEmpty());
    cbPayBlock->setVisible(admin);
    // A function given to this frame wins; otherwise the one shared by the program is copied. With
    // neither, the button for showing the supplier is hidden.
    if (!GotoLev)
        GotoLev = ProgramGotoLev();
    bGotoLev->setVisible(static_cast<bool>(GotoLev));

    cbValuta->clear();
    data::RunAction([&] {
        if (!m_data.cdsValuta.Active())
            m_data.cdsValuta.Open();
        // The rows are read by number, with no stepping through the currency list, which belongs
        // to the shared data object and may be in use by others.
        for (int row = 0; row < m_data.cdsValuta.RecordCount(); ++row)
            cbValuta->addItem(shared::VarToStrEmpty(m_data.cdsValuta.viewValue(row, m_data.cdsValuta.FieldByName(QStringLiteral("KOD")))));
    });
    pcKontering->setCurrentIndex(0);
    // Measured while the box is still unrestricted, because the minimised state below would
    // otherwise be taken for its full size. MinimeraClick uses it when the box is opened again.
    OrgHeight = gbFaktura->sizeHint().height();
    if (platform::registry()->value(QStringLiteral("forms/framekontering/gbfaktura/minimized")).toBool()) {
        gbFaktura->setMaximumHeight(70);
        bMinimera->setText(QStringLiteral("▾"));
    }
    data::RunAction([&] {
        shared::TvbDevGridSettings settings;
        // Comes after the visibility settings above, so what the user has stored for the columns
        // is applied on top of them.
        devExpress()->LoadStoredProperties(*cxgKontering, QStringLiteral("FrameKontering"), settings);
        // Layouts of version 1 (and none stored) keep the approver column first.
        if (settings.Version == 1)
            cxgKontering->columnByField(QStringLiteral("USERID"))->setIndex(0);
    });
    Uppdatera();
}

// The user's names for the two objects appear both as labels in the head and as column captions,
// and setting them here together keeps the two alike.
void TFrameKontering::VisaObjektNamn()
{
    const QString o1 = m_logic->Objekt1Namn();
    const QString o2 = m_logic->Objekt2Namn();
    lObjekt1->setText(o1);
    lObjekt2->setText(o2);
    cxgKontering->columnByField(QStringLiteral("OBJEKT1"))->setCaption(o1);
    cxgKontering->columnByField(QStringLiteral("OBJEKT2"))->setCaption(o2);
}

void TFrameKontering::SetEpostHeight(int height)
{
    auto* split = qobject_cast<QSplitter*>(gbEpost->parentWidget());
    if (!split || height <= 0)
        return;
    // Leaves at least 100 pixels for the approval log. With a splitter 300 high and a wanted
    // height of 250, the total becomes 350 and the sizes 100 and 250, which QSplitter then scales
    // to the room it has.
    const int total = std::max(split->height(), height + 100);
    split->setSizes({total - height, height});
}

void TFrameKontering::MinimeraClick()
{
    // The state is read from the box itself and not from a flag. Minimised means a maximum of 70
    // and open means Qt's largest size, so any limit between them, here 100, tells them apart.
    const bool minimised = gbFaktura->maximumHeight() <= 100;
    if (minimised) {
        gbFaktura->setMaximumHeight(QWIDGETSIZE_MAX);
        gbFaktura->setMinimumHeight(std::min(OrgHeight, gbFaktura->sizeHint().height()));
        bMinimera->setText(QStringLiteral("▴"));
    } else {
        // The minimum set by an earlier opening is removed first, because a minimum height above
        // 70 would keep the box from shrinking.
        gbFaktura->setMinimumHeight(0);
        gbFaktura->setMaximumHeight(70);
        bMinimera->setText(QStringLiteral("▾"));
    }
    // minimised holds the state before the click, so its opposite is what now applies and what
    // Initiera should find next time.
    platform::registry()->setValue(QStringLiteral("forms/framekontering/gbfaktura/minimized"), !minimised);
}

void TFrameKontering::SetObjektCombos(bool combos)
{
    m_objektCombos = combos;
    for (const char* name : {"Objekt1", "Objekt2"}) {
        const QString n = QString::fromLatin1(name);
        // None of the findChild results is checked, so the object names given in buildKonteringTab
        // must match these exactly.
        findChild<QLineEdit*>(QStringLiteral("e") + n)->setVisible(!combos);
        findChild<QToolButton*>(QStringLiteral("b") + n)->setVisible(!combos);
        findChild<QComboBox*>(QStringLiteral("cb") + n)->setVisible(combos);
        grid::GridColumn* column = cxgKontering->columnByField(n.toUpper());
        // The grid columns change along with the head, so the same object is chosen in the same
        // way in both places.
        column->setEditorKind(combos ? grid::CellEditorKind::Combo : grid::CellEditorKind::Popup);
    }
    // The lists must be filled before the redraw, since applyEditability selects the entry that
    // matches the invoice.
    fillObjektCombos();
    Uppdatera();
}

// The names of the valid objects, sorted, with the number beside; a blank entry first.
void TFrameKontering::fillObjektCombos()
{
    int typ = 1;
    for (db::ClientDataSet* list : {&m_logic->cdsSearchObjekt1, &m_logic->cdsSearchObjekt2}) {
        QComboBox* combo = typ == 1 ? cbObjekt1 : cbObjekt2;
        grid::GridColumn* column = cxgKontering->columnByField(typ == 1 ? QStringLiteral("OBJEKT1") : QStringLiteral("OBJEKT2"));
        ++typ;
        // Clearing and refilling changes the current entry, which must not look like a choice. The
        // selection is lost here and is set again by the next applyEditability.
        QSignalBlocker block(combo);
        combo->clear();
        column->comboItems.clear();
        // The empty entry lets the user remove an object, and it is also what an invoice without
        // an object matches.
        combo->addItem(QString(), QString());
        column->comboItems.append({QString(), QString()});
        // A closed list leaves just the blank entry; its resetDone signal leads back here when it
        // is loaded.
        if (!list->Active())
            continue;
        const db::Field& nummer = list->FieldByName(QStringLiteral("NUMMER"));
        const db::Field& namn = list->FieldByName(QStringLiteral("VisaNamn"));
        for (int row = 0; row < list->RecordCount(); ++row) {
            const QString nr = shared::VarToStrEmpty(list->viewValue(row, nummer)).trimmed();
            const QString text = QStringLiteral("%1  (%2)").arg(shared::VarToStrEmpty(list->viewValue(row, namn)), nr);
            // The number is kept as the entry's data because the shown text also has the name, as
            // in "Name  (100)"; the field and the lookup in applyEditability use the number.
            combo->addItem(text, nr);
            column->comboItems.append({nr, text});
        }
    }
}

// The core works out what may be edited from this switch, and the redraw then carries its answer
// over to the widgets.
void TFrameKontering::SetRedigering(bool Enabled)
{
    m_logic->SetRedigering(Enabled);
    Uppdatera();
}

void TFrameKontering::SetHidergStatus(bool hide)
{
    m_logic->HidergStatus = hide;
    Uppdatera();
}

// ---- showing ---------------------------------------------------------------------------------

void TFrameKontering::Uppdatera()
{
    // Filling widgets and asking the core can set off signals that lead back here. The inner call
    // returns at once, since the outer one is already doing the whole job.
    if (m_updating)
        return;
    m_updating = true;
    for (TFieldLink* l : m_links) {
        // A field the user is typing into keeps its text until it is left.
        if (QApplication::focusWidget() && QApplication::focusWidget() == l->parent() && qobject_cast<QLineEdit*>(QApplication::focusWidget())
            && static_cast<QLineEdit*>(QApplication::focusWidget())->isModified())
            continue;
        l->refresh();
    }
    // Runs after the links have been refreshed, because it reads the supplier number from the
    // editor and not from the field.
    applyEditability();
    m_updating = false;
}

// Carries the core's rules over to the widgets: what is enabled, visible, captioned or marked. The
// decisions are made by the core, and each one is combined with head, so that without an invoice
// there is nothing to type in. It changes no field and can run as often as needed.
void TFrameKontering::applyEditability()
{
    const TRedigering& r = m_logic->Redigering();
    const bool head = hasRecord(cdsLevFaktura);
    eLevNr->setEnabled(head && m_logic->SupplierEnabled());
    for (QWidget* w : std::initializer_list<QWidget*>{eFakturaNr, eOCR, deDatum, deDueDatum, eObjekt1, eObjekt2, eKreditNummer, eRefNr})
        w->setEnabled(head && r.HeadFields);
    for (QWidget* w : std::initializer_list<QWidget*>{cbValuta, eKurs})
        w->setEnabled(head && r.HeadFields && r.ValutaEnabled);
    for (QWidget* w : std::initializer_list<QWidget*>{eBelopp, eMoms, cbKredit})
        w->setEnabled(head && r.BeloppEnabled);
    cbPayBlock->setEnabled(head && r.PayBlockEnabled);
    cbValuta->setVisible(r.ValutaVisible);
    eKurs->setVisible(r.ValutaVisible);
    lKurs->setVisible(r.ValutaVisible);
    if (auto* b = findChild<QToolButton*>(QStringLiteral("bValutaRefresh"))) {
        b->setVisible(r.ValutaRefreshVisible);
        // Fetching new rates doesn't depend on an invoice, so without one the button stays usable.
        b->setEnabled(!head || r.ValutaEnabled);
    }
    for (QWidget* w : ObjectList)
        w->setEnabled(r.ObjectListEnabled);
    for (auto [combo, field] : {std::pair{cbObjekt1, "OBJEKT1"}, std::pair{cbObjekt2, "OBJEKT2"}}) {
        combo->setEnabled(head && r.HeadFields);
        // Selecting the matching entry is part of showing the record and must not be reported as a
        // change.
        QSignalBlocker block(combo);
        const QString value = head ? cdsLevFaktura.FieldByName(QString::fromLatin1(field)).AsString().trimmed() : QString();
        // Stays -1 when the number isn't in the list, for instance for an object no longer valid.
        // The combo box then shows nothing selected instead of naming a wrong object.
        int index = -1;
        for (int i = 0; i < combo->count() && index < 0; ++i)
            if (combo->itemData(i).toString().compare(value, Qt::CaseInsensitive) == 0)
                index = i;
        combo->setCurrentIndex(index);
    }
    // An empty text means there is nothing to explain, and the label then takes no room. The
    // tooltip repeats the text.
    const QString ogiltiga = head ? m_logic->OgiltigaAttester() : QString();
    lOgiltigaAttester->setText(ogiltiga);
    lOgiltigaAttester->setToolTip(ogiltiga);
    lOgiltigaAttester->setVisible(!ogiltiga.isEmpty());
    eAttest1->setEnabled(head && m_logic->Attest1Enabled());
    eAttest2->setEnabled(head && m_logic->Attest2Enabled());
    bGodkanna->setText(m_logic->GodkannCaption());
    eKreditNummer->setVisible(m_logic->KreditNummerVisible());
    if (auto* b = findChild<QToolButton*>(QStringLiteral("bKreditNummer")))
        b->setVisible(m_logic->KreditNummerVisible());
    gbKrediterad->setVisible(m_logic->KrediteradVisible());
    cbDiskretion->setVisible(m_logic->DiskretionVisible());
    lRefNr->setText(m_logic->RefNrCaption());
    lRefNr->setVisible(m_logic->RefNrVisible());
    eRefNr->setVisible(m_logic->RefNrVisible());
    QPalette pal = lLopNr->palette();
    // The serial number is dimmed with the palette's colour for disabled text, so it follows the
    // theme in use.
    pal.setColor(QPalette::WindowText, m_logic->VisaSysNrGrey() ? palette().color(QPalette::Disabled, QPalette::Text)
                                                                 : palette().color(QPalette::WindowText));
    lLopNr->setPalette(pal);
    const bool choice = m_logic->StatusChoiceVisible();
    rgStatus->setVisible(choice);
    lStatus->setVisible(!choice);
    rgStatus->setEnabled(head && r.StatusEnabled && !r.StatusReadOnly);
    if (head) {
        if (auto* first = qobject_cast<QRadioButton*>(m_statusGroup->button(0)))
            first->setText(m_logic->StatusItem0Caption() == QLatin1String("Återställ") ? QStringLiteral("Återställ") : QStringLiteral("Normal"));
        const int extra = cdsLevFaktura.FieldByName(QStringLiteral("EXTRASTATUS")).AsInteger();
        // Values other than 0 and 1 all lead to the button with id 9: an EXTRASTATUS of 1 ticks
        // "Vilande", 0 ticks the first button, and 9 or any other value ticks "Makulerad".
        if (QAbstractButton* b = m_statusGroup->button(extra == 1 ? 1 : extra != 0 ? 9 : 0))
            b->setChecked(true);
    }
    // An invoice without a document number has nothing to be refreshed from, so the button needs
    // one.
    bRefreshERP->setEnabled(head && !cdsLevFaktura.FieldByName(QStringLiteral("DOKNR")).AsString().trimmed().isEmpty());
    const QString sparr = head ? m_logic->OverforingsSparrText() : QString();
    lOverforsSparr->setText(sparr);
    lOverforsSparr->setToolTip(head ? m_logic->OverforingsSparrTips() : QString());
    lOverforsSparr->setVisible(!sparr.isEmpty());
    bSlappSparr->setVisible(!sparr.isEmpty() && m_logic->KanSlappaSparr());
    // Reads the text in the editor, so a number that has just been typed counts, and asks the
    // cache whether that supplier exists. aGotoLevExecute makes the same test again before it
    // leaves the frame.
    bGotoLev->setEnabled(head && !eLevNr->text().trimmed().isEmpty() && m_data.Cache().FindLev(eLevNr->text()));
    // Two rules apply to the grid as a whole; whether a single row may be changed is asked
    // separately in OnEditing.
    cxgKontering->setEditable(r.GridEdit && !r.RowsReadOnly);
    cxgKontering->refreshFooter();
    showNotesMark(*pcKontering, *m_logic);
}

void TFrameKontering::SlappSparrClick()
{
    // The core words the question, and an empty one means there is no block to release. The
    // release happens only after the user has answered yes, since it rests on a check done by hand
    // in the ERP system.
    const QString fraga = m_logic->SlappSparrFraga();
    if (fraga.isEmpty())
        return;
    if (shared::MessageDlg(fraga, shared::mtWarning, shared::mbYesNo, 0) != shared::mrYes)
        return;
    data::RunAction([&] { m_logic->SlappOverforingsSparr(); });
    Uppdatera();
}

void TFrameKontering::statusClicked(int value)
{
    if (!hasRecord(cdsLevFaktura))
        return;
    data::RunAction([&] {
        data::EditIfBrowse(cdsLevFaktura);
        cdsLevFaktura.FieldByName(QStringLiteral("EXTRASTATUS")).SetAsInteger(value);
        // A status is posted at once, unlike the linked fields, which leave the record in edit
        // state. If the post is refused, the redraw below ticks the button that matches the field
        // again.
        cdsLevFaktura.Post();
    });
    Uppdatera();
}

void TFrameKontering::focusRequested(const QString& what)
{
    QWidget* target = nullptr;
    if (what == QLatin1String("ID"))
        target = eLevNr;
    else if (what == QLatin1String("LEVFAKTNR"))
        target = eFakturaNr->isEnabled() ? static_cast<QWidget*>(eFakturaNr) : eLevNr;
    else if (what == QLatin1String("grid"))
        target = cxgKontering->view();
    // Queued, so that the focus moves after the event that asked for it has finished and isn't
    // taken back by it. The target is also the context object, so the call is dropped if the
    // widget is destroyed in the meantime.
    if (target && target->isVisible())
        QMetaObject::invokeMethod(target, [target] { shared::TryFocus(target); }, Qt::QueuedConnection);
}

// ---- actions --------------------------------------------------------------------------------------

std::function<void(const QString& levNr)>& TFrameKontering::ProgramGotoLev()
{
    // One function for the whole program, created at the first call. Initiera copies it into the
    // frame, so it should be set before the frames are initialised.
    static std::function<void(const QString& levNr)> hook;
    return hook;
}

void TFrameKontering::aGotoLevExecute()
{
    const QString lev = eLevNr->text().trimmed();
    if (GotoLev && !lev.isEmpty() && m_data.Cache().FindLev(lev))
        GotoLev(lev);
}

void TFrameKontering::NyNotering()
{
    if (!hasRecord(cdsLevFaktura) || !ShowNotering)
        return;
    QString subject, body, comment;
    // A cancelled dialog leaves the notes untouched; the three texts are just local copies until
    // the core gets them.
    if (!ShowNotering(subject, body, comment, false))
        return;
    data::RunAction([&] { m_logic->NyNotering(subject, body); });
    Uppdatera();
}

void TFrameKontering::NoteringDoubleClick()
{
    db::ClientDataSet& notes = m_logic->cdsNoteringar;
    if (!hasRecord(notes) || !ShowNotering)
        return;
    QString subject = notes.FieldByName(QStringLiteral("SUBJECT")).AsString();
    QString body = notes.FieldByName(QStringLiteral("BODY")).AsString();
    QString comment;
    // A number above zero means the note is already saved, and the dialog then accepts a comment
    // but no change to the text itself.
    const bool stored = notes.FieldByName(QStringLiteral("SYSNR")).AsInteger() > 0;
    if (!ShowNotering(subject, body, comment, stored))
        return;
    data::RunAction([&] { m_logic->AndraNotering(subject, body, comment); });
    // The current row is the same as before, so currentRowChanged can't be relied on to show the
    // changed text.
    mNoteringBody->setPlainText(notes.FieldByName(QStringLiteral("BODY")).AsString());
    Uppdatera();
}

void TFrameKontering::AttestPickerPopup(TAttestTyp level)
{
    if (!hasRecord(cdsLevFaktura) || !ShowPicker)
        return;
    if (m_data.UserInformation.EnkelInmatning) {
        // Single-entry mode: the user list of the lookup popup, "Avancerat" opening the picker.
        QLineEdit& edit = level == atAttest1 ? *eAttest1 : *eAttest2;
        data::TPopupForm& p = popup();
        // Tells the core which of the two levels the popup is open for before the filter starts
        // asking about users.
        m_logic->bAttestTypClick = level;
        p.SetView(data::TPopupView::User);
        db::ClientDataSet& users = p.Lookup().DataSet(data::TPopupView::User);
        const QString text = edit.text();
        // The filter compares against the text as it stood when the popup opened, since text is a
        // copy. It must be removed again below, because the popup and its datasets are reused.
        users.OnFilterRecord = [this, level, text](db::ClientDataSet& ds, bool& accept) { accept = m_logic->FilterAttestUser(level, text, ds); };
        // Switching the filter off and on again makes the dataset go through its rows with the new
        // function, even if it was filtered before.
        users.SetFiltered(false);
        users.SetFiltered(true);
        p.resize(p.GetColumnWidths(), p.height());
        // DoSearch is off while the text is cleared, so that emptying the search box doesn't start
        // a search of its own.
        p.DoSearch = false;
        p.eSearch->clear();
        p.DoSearch = true;
        bool advanced = false;
        p.bAvancerat->show();
        // Captures local variables by reference, so it must not outlive this call; it is cleared
        // as soon as the popup has closed. Rejecting the popup makes sure no user is taken from
        // the list on the way to the picker.
        p.OnAvanceratClick = [&] {
            advanced = true;
            p.reject();
        };
        const int result = p.PopupBelow(&edit);
        p.bAvancerat->hide();
        p.OnAvanceratClick = nullptr;
        // Read before the filter is taken off, because with all users back in the list the current
        // row need not be the same one.
        const QString chosen = result == 1 && !users.IsEmpty() ? users.FieldByName(QStringLiteral("USERID")).AsString().trimmed() : QString();
        users.OnFilterRecord = nullptr;
        users.SetFiltered(false);
        // The cursor and the selection go along so that the core can tell which part of an id list
        // the chosen user should affect.
        if (!chosen.isEmpty() && m_logic->LookupOkEnabled(level))
            data::RunAction([&] { m_logic->LookupCloseUp(level, chosen, edit.cursorPosition(), edit.selectionStart(), edit.selectedText().size()); });
        // Without "Avancerat" the work is done here. With it, the code goes on to the same picker
        // that the ordinary mode opens directly.
        if (!advanced) {
            Uppdatera();
            return;
        }
    }
    // The core describes what the picker should show for this level, and the selection goes back
    // to the core just when the picker was accepted.
    const TPickerSetup setup = m_logic->PickerSetup(level);
    QString selected;
    QWidget* anchor = level == atAttest1 ? eAttest1 : eAttest2;
    if (ShowPicker(setup, selected, anchor))
        data::RunAction([&] { m_logic->PickerCloseUp(level, true, selected); });
    Uppdatera();
}

data::TPopupForm& TFrameKontering::popup()
{
    // Created at first use and then shared by every lookup in the frame. Whoever uses it must undo
    // its own filters, buttons and callbacks afterwards, or the next lookup inherits them.
    if (!m_popup)
        m_popup = new data::TPopupForm(m_data, this);
    return *m_popup;
}

void TFrameKontering::LookupPopup(const QString& fieldName, QLineEdit& editor, bool inGrid)
{
    db::ClientDataSet& target = inGrid ? cdsLevTransar : cdsLevFaktura;
    // A button can be clicked while its field is disabled, so the editor's own state is what
    // decides here.
    if (!hasRecord(cdsLevFaktura) || !editor.isEnabled())
        return;
    data::TPopupForm& p = popup();
    const QDate datum = cdsLevFaktura.FieldByName(QStringLiteral("DATUM")).AsDate();
    data::TPopupView view = data::TPopupView::Objekt;
    QString key = QStringLiteral("NUMMER");
    db::ClientDataSet* list = nullptr;
    bool favourites = false;
    if (fieldName == QLatin1String("KONTO")) {
        view = data::TPopupView::Konto;
    } else if (fieldName == QLatin1String("KREDITNUMMER")) {
        view = data::TPopupView::Fakturor;
        key = QStringLiteral("SYSTEMNR");
    }
    data::RunAction([&] {
        p.SetView(view);
        list = &p.Lookup().DataSet(view);
        // Closed before the parameters are set, so that the Open below runs the query anew with
        // the values of this invoice.
        list->Close();
        if (view == data::TPopupView::Konto || view == data::TPopupView::Objekt) {
            // Both ends of the interval are the invoice date, so the list holds what is valid on
            // that very day.
            list->Params().ParamByName(QStringLiteral("StartTid")).SetAsDate(datum);
            list->Params().ParamByName(QStringLiteral("SlutTid")).SetAsDate(datum);
        }
        // The last character of the field name gives the object type: OBJEKT2 asks for type 2, and
        // the other object field for type 1.
        if (view == data::TPopupView::Objekt)
            list->Params().ParamByName(QStringLiteral("Typ")).SetAsInteger(fieldName.endsWith(QLatin1Char('2')) ? 2 : 1);
        if (view == data::TPopupView::Fakturor) {
            // Credit lookups are limited by the invoice's supplier, and the query also gets the
            // number of this invoice.
            list->Params().ParamByName(QStringLiteral("LevNr")).SetAsString(cdsLevFaktura.FieldByName(QStringLiteral("ID")).AsString());
            list->Params().ParamByName(QStringLiteral("SysNr")).SetAsInteger(cdsLevFaktura.FieldByName(QStringLiteral("SYSTEMNR")).AsInteger());
        }
        list->Open();
        if (view == data::TPopupView::Konto) {
            // The favourite accounts first; all of them when neither user nor company has any.
            db::ClientDataSet q;
            q.SetRemoteServer(&m_data.dspcNorvika);
            q.SetProviderName(QStringLiteral("dspTemp"));
            q.SetCommandText(QStringLiteral("SELECT COUNT(*) FROM favoriter WHERE typ = 19 AND (userid IS NULL OR TRIM(userid) = '' OR userid = :UserId)"));
            q.Params().ParamByName(QStringLiteral("UserId")).SetAsString(m_data.UserInformation.UserId);
            q.Open();
            // Decides how the account list opens: with favourites it shows those and the box for
            // all accounts is clear, without any it shows all and the box is ticked.
            favourites = !q.IsEmpty() && q.Fields(0).AsInteger() > 0;
            p.cxcbAlla->show();
            p.cxcbAlla->setChecked(!favourites);
            p.Lookup().SetVisaAlla(!favourites);
        }
    });
    // If opening the list failed, there is nothing to choose from and the popup isn't shown.
    if (!list || !list->Active())
        return;
    p.resize(std::max(p.GetColumnWidths(), 300), p.height());
    p.DoSearch = false;
    // The search box starts with what the field already holds, and the list is placed on the first
    // match below. DoSearch is off meanwhile, so setting the text doesn't start a search as well.
    p.eSearch->setText(editor.text());
    p.DoSearch = true;
    if (!editor.text().trimmed().isEmpty())
        list->Locate(key, editor.text().trimmed(), db::LocateOption::CaseInsensitive | db::LocateOption::PartialKey);
    const int result = p.PopupBelow(&editor);
    if (result == 1 && !list->IsEmpty()) {
        // The row the user chose; a search text typed without moving finds its row first.
        const QString search = p.eSearch->text().trimmed();
        const QString current = list->FieldByName(key).AsString().trimmed();
        // If the user typed "4010" and the current row is 4010, the row stands. If the current row
        // is 3000, a search is made for the text, and should that fail, an exact match is tried.
        if (!search.isEmpty() && !current.startsWith(search, Qt::CaseInsensitive) && !p.Lookup().Search(search)) {
            // The account may exist without being a favourite, so the list is widened to all
            // accounts before the last attempt.
            if (view == data::TPopupView::Konto)
                p.Lookup().SetVisaAlla(true);
            list->Locate(key, search, db::LocateOption::CaseInsensitive);
        }
        const QString value = list->FieldByName(key).AsString().trimmed();
        if (inGrid) {
            // In the grid the value goes into the open editor and reaches the row when the cell is
            // left, so cancelling the cell still works.
            editor.setText(value);
        } else {
            data::RunAction([&] {
                data::EditIfBrowse(target);
                target.FieldByName(fieldName).SetAsString(value);
            });
        }
    }
    if (view == data::TPopupView::Konto) {
        // The popup is shared, so the favourites filter and its check box are put back to neutral
        // before another lookup uses it.
        p.Lookup().SetVisaAlla(true);
        p.cxcbAlla->hide();
    }
    list->Close();
    Uppdatera();
}

// ---- keys and focus ----------------------------------------------------------------------------

bool TFrameKontering::gridKey(int sourceRow, grid::GridColumn& column, QWidget&, QKeyEvent& event)
{
    // Returning true means the key has been dealt with and the cell editor doesn't get it. The
    // plus on the keypad balances the row; the plus on the main keyboard is dealt with at the end.
    if (event.key() == Qt::Key_Plus && (event.modifiers() & Qt::KeypadModifier)) {
        gridKeyPlus();
        return true;
    }
    // Tab (or Enter) from the last cell of the last row goes on to a new row: appending is how
    // a second coding row is typed.
    const bool onward = (event.key() == Qt::Key_Tab || event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
                        && (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (onward && cxgKontering->editable() && isLastCell(sourceRow, column)) {
        // The cell editor is still handling this key, and appending closes it. The work is
        // therefore left to the event loop, which runs it once the key press is over.
        QTimer::singleShot(0, this, [this] {
            data::RunAction([&] { appendRow(); });
            Uppdatera();
        });
        return true;
    }
    // "+" is the balance key's: it is never typed into a cell.
    return event.text() == QLatin1String("+");
}

bool TFrameKontering::isLastCell(int sourceRow, const grid::GridColumn& column) const
{
    // Compares with the last row of the dataset, so in an empty or closed one no cell counts as
    // the last.
    if (!cdsLevTransar.Active() || sourceRow != cdsLevTransar.RecordCount() - 1)
        return false;
    // Walks the columns as the model orders them and keeps the latest one the user could type in.
    // Hidden, read-only and unfocusable columns are skipped, so with "Följesedel" at the far
    // right, the last editable column before it is the one that counts.
    const grid::GridModel& model = cxgKontering->model();
    const grid::GridColumn* last = nullptr;
    for (int c = 0; c < model.columnCount(); ++c)
        if (const grid::GridColumn* candidate = model.columnAt(c);
            candidate && candidate->visible() && candidate->focusable() && !candidate->readOnly())
            last = candidate;
    return last == &column;
}

void TFrameKontering::appendRow()
{
    grid::GridColumn* konto = cxgKontering->columnByField(QStringLiteral("KONTO"));
    if (!konto)
        return;
    // The open editor hands its text to the row before the row is posted.
    cxgKontering->setFocusedColumn(*konto);
    // Posts the row just typed before a new one is begun. If the row is refused, the error ends
    // the action here and no new row is added.
    cdsLevTransar.CheckBrowseMode();
    cdsLevTransar.Append();
    // Opens the account cell right away, so the user can go on typing without a click.
    cxgKontering->editCell(*konto);
}

void TFrameKontering::gridKeyPlus()
{
    // The core fills in the balancing amount; the footer is redrawn separately because its sums
    // come from the core and not from the grid.
    data::RunAction([&] { m_logic->BalanceRow(); });
    cxgKontering->refreshFooter();
}

// Handles the clicks, keys and focus changes that need more than Qt's own behaviour. A true result
// means the event is used up; false lets the widget handle it as usual. It is also called directly
// with a made-up Tab by the Enter filter in buildKonteringTab, so the Tab rules here decide for
// Enter too.
bool TFrameKontering::eventFilter(QObject* watched, QEvent* event)
{
    if (!pcKontering || !cxgKontering || !cxgAttest)
        return QWidget::eventFilter(watched, event);   // still being built
    // Swallowing the press keeps the current tab, since the tab bar never sees the click.
    if (watched == pcKontering->tabBar() && event->type() == QEvent::MouseButtonPress) {
        // No tab but the head's until the invoice has a supplier.
        if (!hasRecord(cdsLevFaktura) || cdsLevFaktura.FieldByName(QStringLiteral("ID")).AsString().trimmed().isEmpty())
            return true;
    }
    if (watched == cxgKontering->view() && event->type() == QEvent::FocusIn && !m_enteringGrid) {
        // GridEnter may move the focus about, which would bring a second FocusIn to the same view;
        // the flag keeps the preparation from starting again inside itself.
        m_enteringGrid = true;
        data::RunAction([&] { m_logic->GridEnter(); });
        m_enteringGrid = false;
        Uppdatera();
    }
    // The same rule as in gridKey, which serves an open cell editor; this one serves the view when
    // no cell is being edited. Without it a "+" could open a cell with that character in it.
    if (watched == cxgKontering->view() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Plus && (key->modifiers() & Qt::KeypadModifier)) {
            gridKeyPlus();
            return true;
        }
        if (key->text() == QLatin1String("+"))
            return true;
    }
    // Leaving the grid posts a row still being edited. When a cell editor opens, it takes the
    // focus from the view too, but the user is then still in the grid, so an active editor stops
    // the posting.
    if (watched == cxgKontering->view() && event->type() == QEvent::FocusOut) {
        // A card closed under the focus (an approval that took the invoice off its list) has
        // no rows left to post.
        if (!cxgKontering->activeEditor() && cdsLevTransar.Active())
            data::RunAction([&] { cdsLevTransar.CheckBrowseMode(); });
    }
    if ((watched == cxgAttest || watched == cxgAttest->view()) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete || (key->key() == Qt::Key_Delete && key->modifiers() & Qt::ControlModifier)) {
            // Revoking an approval changes what the invoice allows, so the whole frame is redrawn
            // and not just the log.
            data::RunAction([&] { m_logic->RevokeAttest(); });
            Uppdatera();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab
        && (watched == eObjekt1 || watched == eObjekt2 || watched == eAttest1 || watched == eAttest2)) {
        auto* edit = static_cast<QLineEdit*>(watched);
        // The Tab may be swallowed below, and the focus is moved by hand, so the value is
        // committed first. It also means that the two approver fields read next already hold
        // whatever this change brought with it.
        emit edit->editingFinished();
        const bool blank1 = eAttest1->text().trimmed().isEmpty();
        const bool blank2 = eAttest2->text().trimmed().isEmpty();
        // From Objekt1 the focus goes to Objekt2 if that can take it; TryFocus tells whether it
        // did, and otherwise the search goes on with the approvers.
        if (watched == eObjekt1 && shared::TryFocus(eObjekt2))
            return true;
        if (watched == eObjekt1 || watched == eObjekt2) {
            // Approver fields already filled in are passed by. With approver 1 filled and approver
            // 2 blank, the focus goes to approver 2; with both filled, false leaves the step to
            // Qt's own Tab order.
            if ((blank1 && shared::TryFocus(eAttest1)) || (blank2 && shared::TryFocus(eAttest2)))
                return true;
            return false;
        }
        if (watched == eAttest1 && blank2 && shared::TryFocus(eAttest2))
            return true;
        // From approver 1 this is reached when approver 2 is filled or can't take the focus. From
        // approver 2 the grid is next just when both are filled; with one still blank, the
        // ordinary Tab applies.
        if ((watched == eAttest1 || (!blank1 && !blank2)) && shared::TryFocus(cxgKontering->view()))
            return true;
        return false;
    }
    if (watched == deDueDatum && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The date is handed to its field before the focus is moved, as for the text fields
            // above, so anything that follows from a new due date is in place when the next field
            // is chosen.
            deDueDatum->editingFinished();
            const bool toObjekt = m_data.GetUserDefault(m_data.UserInformation.UserId, QStringLiteral("kontering"), QStringLiteral("tab;objekt"),
                                                        QStringLiteral("0"))
                                      .trimmed()
                                  == QLatin1String("1");
            // With the user's setting at "1" the objects are tried and nothing else; if neither
            // can take the focus, the ordinary Tab applies.
            if (toObjekt) {
                if (shared::TryFocus(eObjekt1) || shared::TryFocus(eObjekt2))
                    return true;
                return false;
            }
            // Otherwise the first blank approver field that can take the focus is next, and after
            // that the coding rows. When the grid can't take it either, the key goes on to the
            // date editor itself.
            for (QLineEdit* e : {eAttest1, eAttest2})
                if (e->text().trimmed().isEmpty() && shared::TryFocus(e))
                    return true;
            if (shared::TryFocus(cxgKontering->view()))
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace norvika::invoice
