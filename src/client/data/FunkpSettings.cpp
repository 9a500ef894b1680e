// Funkp: the settings procedures over the program's data module, and the form set-up with the
// stored form sizes.

#include "Funkp.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include "core/Settings.h"
#include "db/ClientDataSet.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScreen>
#include <QSlider>
#include <QTimeEdit>
#include <QWidget>

namespace norvika::data {

db::DataSetState EditIfBrowse(db::ClientDataSet& ds)
{
    // Read before Edit changes it, so the caller can tell from Browse that this call started the
    // editing and not someone before it.
    const db::DataSetState before = ds.State();
    if (before == db::DataSetState::Browse)
        ds.Edit();
    return before;
}

// ---- settings -------------------------------------------------------------------------------

bool FindUserDefault(const QString& UserId, const QString& Grupp, const QString& Id)
{
    // Without a data module no setting counts as found.
    return vbnData && vbnData->FindUserDefault(UserId, Grupp, Id);
}

QString GetUserDefault(const QString& UserId, const QString& Grupp, const QString& Id, const QString& Default)
{
    return vbnData ? vbnData->GetUserDefault(UserId, Grupp, Id, Default) : Default;
}

int GetUserDefaultInt(const QString& UserId, const QString& Grupp, const QString& Id, int Default)
{
    return vbnData ? vbnData->GetUserDefaultInt(UserId, Grupp, Id, Default) : Default;
}

QString GetUserDefaultText(const QString& UserId, const QString& Grupp, const QString& Id, const QString& Default)
{
    return vbnData ? vbnData->GetUserDefaultText(UserId, Grupp, Id, Default) : Default;
}

namespace {
// Guards the saves. The reads above can fall back to the caller's default when there is no data
// module, but a save has nowhere to put its value, so it throws instead of dropping it silently.
TvbnData& programData()
{
    if (!vbnData)
        throw shared::EmyException(QStringLiteral("Programmets datamodul saknas."));
    return *vbnData;
}
} // namespace

void SaveUserDefault(const QString& UserId, const QString& Grupp, const QString& Id, const QString& Value)
{
    programData().SaveUserDefault(UserId, Grupp, Id, Value);
}

void SaveUserDefaultText(const QString& UserId, const QString& Grupp, const QString& Id, const QString& Value)
{
    programData().SaveUserDefaultText(UserId, Grupp, Id, Value);
}

// ---- form set-up ----------------------------------------------------------------------------

namespace {

// A nested form or frame does its own set-up.
bool isOwnForm(const QObject* object)
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    // Datasets and other objects that are no widgets give false, so the walk in setUpChildren
    // still reaches them.
    return widget && (widget->isWindow() || widget->property(shared::kFormProperty).isValid());
}

// Sets up one object by the first type that matches, so the order of the tests counts: QTimeEdit
// and QDateEdit both derive from QDateTimeEdit, and a time editor tested later would get the
// calendar popup.
void setUpComponent(QObject* c, db::ProviderResolver* resolver)
{
    if (auto* ds = qobject_cast<db::ClientDataSet*>(c)) {
        // A dataset without a provider name holds local data and stays unbound; a null resolver
        // leaves the present binding as it is.
        if (!ds->ProviderName().isEmpty() && resolver)
            ds->SetRemoteServer(resolver);
        return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(c)) {
        // Each "." in the mask becomes the locale's decimal separator: with a comma locale
        // "000.00" turns into "000,00".
        if (!edit->inputMask().isEmpty())
            edit->setInputMask(QString(edit->inputMask()).replace(QLatin1Char('.'), QLocale().decimalPoint()));
        return;
    }
    if (auto* time = qobject_cast<QTimeEdit*>(c)) {
        Q_UNUSED(time); // a time editor keeps its own format
        return;
    }
    if (auto* date = qobject_cast<QDateTimeEdit*>(c)) {
        // Must come before calendarWidget(), which gives no calendar while the popup is off.
        date->setCalendarPopup(true);
        if (QCalendarWidget* calendar = date->calendarWidget())
            calendar->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
        // Only a pure date editor takes the short date format; in a combined date and time editor
        // it would hide the time.
        if (qobject_cast<QDateEdit*>(c))
            date->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
        return;
    }
    if (auto* label = qobject_cast<QLabel*>(c)) {
        label->setAutoFillBackground(false);
        return;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(c)) {
        button->setCursor(Qt::PointingHandCursor);
        return;
    }
}

// Goes down the whole object tree. A nested form is skipped together with everything below it, so
// its parts are not bound to this form's resolver.
void setUpChildren(QObject* parent, db::ProviderResolver* resolver)
{
    for (QObject* child : parent->children()) {
        if (isOwnForm(child))
            continue;
        setUpComponent(child, resolver);
        setUpChildren(child, resolver);
    }
}

QString formName(const QWidget* form)
{
    // Unnamed forms of the same class share one name, and so their stored sizes.
    return form->objectName().isEmpty() ? QString::fromLatin1(form->metaObject()->className()) : form->objectName();
}

QString formKey(const QWidget* form, const QString& rest)
{
    return QStringLiteral("forms/") + formName(form) + QLatin1Char('/') + rest;
}

QSize screenSize(const QWidget* form)
{
    QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    // The fixed size serves only when no screen is known, so that the limits in LoadFormSize still
    // have something to work with.
    return screen ? screen->size() : QSize(1920, 1080);
}

} // namespace

void InitForm(QObject* F)
{
    // Without a data module the null resolver leaves the datasets unbound, while the widgets still
    // get their look.
    InitForm(F, vbnData ? &vbnData->dspcNorvika : nullptr);
}

void InitForm(QObject* F, db::ProviderResolver* resolver)
{
    if (!F)
        return;
    // Only a top-level window gets the button colour as its background; an embedded frame keeps
    // its palette.
    if (auto* form = qobject_cast<QWidget*>(F); form && form->isWindow()) {
        QPalette palette = form->palette();
        palette.setColor(QPalette::Window, palette.color(QPalette::Button));
        form->setPalette(palette);
    }
    setUpChildren(F, resolver);
}

int LoadFormSize(QWidget* Form, int DefWidth, int DefHeight)
{
    const auto registry = platform::registry();
    // The form name stands twice in the key, as in forms/Main/Main/width. This keeps these values
    // apart from forms/Main/width, which SaveFormClientSize writes.
    const QString section = formKey(Form, formName(Form) + QLatin1Char('/'));
    const int state = platform::readInt(*registry, section + QStringLiteral("state"), 0);
    int result = 0;
    int width = DefWidth;
    int height = DefHeight;
    // State 2 is maximised, 1 minimised, anything else normal. A maximised form takes its present
    // size here just for the screen check below, since it is not resized at the end.
    if (state == 2) {
        Form->setWindowState(Form->windowState() | Qt::WindowMaximized);
        width = Form->width();
        height = Form->height();
    } else if (state == 1) {
        result = 1;
    } else {
        width = platform::readInt(*registry, section + QStringLiteral("width"), DefWidth);
        height = platform::readInt(*registry, section + QStringLiteral("height"), DefHeight);
    }
    const QSize screen = screenSize(Form);
    // Leaves 100 pixels of the screen free: on a screen 1080 high a stored height of 1050 becomes
    // 980. The result 2 set here also replaces a 1 from the minimised case.
    if (height > screen.height() - 100) {
        height = screen.height() - 100;
        result = 2;
    }
    if (width > screen.width() - 100) {
        width = screen.width() - 100;
        result = 2;
    }
    if (state != 2)
        Form->resize(width, height);
    return result;
}

void SaveFormSize(QWidget* Form)
{
    const auto registry = platform::registry();
    const QString section = formKey(Form, formName(Form) + QLatin1Char('/'));
    const Qt::WindowStates states = Form->windowState();
    // Maximised is tested first, so a window with both flags is stored as 2 and opens maximised
    // next time.
    const int state = states & Qt::WindowMaximized ? 2 : (states & Qt::WindowMinimized ? 1 : 0);
    registry->setValue(section + QStringLiteral("state"), state);
    // A maximised or minimised window reports its restored size through normalGeometry, so the
    // screen-filling size is not stored as the normal one.
    const QSize size = state == 0 ? Form->size() : Form->normalGeometry().size();
    if (size.isValid()) {
        registry->setValue(section + QStringLiteral("width"), size.width());
        registry->setValue(section + QStringLiteral("height"), size.height());
    }
}

// Stores the size alone, without window state; LoadFormClientSize reads it back without a screen
// limit.
void SaveFormClientSize(QWidget* Form)
{
    const auto registry = platform::registry();
    registry->setValue(formKey(Form, QStringLiteral("width")), Form->width());
    registry->setValue(formKey(Form, QStringLiteral("height")), Form->height());
}

void LoadFormClientSize(QWidget* Form)
{
    const auto registry = platform::registry();
    // A value not yet stored falls back to the form's present size, so the first opening changes
    // nothing.
    const int width = platform::readInt(*registry, formKey(Form, QStringLiteral("width")), Form->width());
    const int height = platform::readInt(*registry, formKey(Form, QStringLiteral("height")), Form->height());
    Form->resize(width, height);
}

void SaveIndexName(QWidget* Form, const db::ClientDataSet& DataSet, const QString& Name)
{
    // With no index chosen nothing is written, and a name stored earlier stays.
    if (DataSet.IndexName().trimmed().isEmpty())
        return;
    // Name takes the place of the dataset's object name in the key, giving
    // forms/Main/<Name>/indexname.
    const QString section = Name.isEmpty() ? DataSet.objectName() : Name;
    platform::registry()->setValue(formKey(Form, section + QStringLiteral("/indexname")), DataSet.IndexName());
}

int MiniatureSize(QSlider* TrackBar)
{
    // The key names no form, so one thumbnail size holds for the whole program.
    const auto registry = platform::registry();
    if (TrackBar) {
        registry->setValue(QStringLiteral("config/miniaturesize"), TrackBar->value());
        return TrackBar->value();
    }
    return platform::readInt(*registry, QStringLiteral("config/miniaturesize"), 2);
}

} // namespace norvika::data
