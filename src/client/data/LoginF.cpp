/*
 * Reads, tries and remembers a login, and shows it as a form. On its first show the form fills its
 * fields from stored values through TLoginLogic::Read. OK collects them with Typed and hands them
 * to TLoginLogic::Login, which puts user and password in the data module, calls LoginNAS and, on
 * success, stores the values with Remember. The system administrator takes a side path where
 * nothing is stored. TLoginLogic touches no widgets, and the form reports its outcome through
 * callbacks such as OnLoggedIn and OnCancel.
 */
#include "LoginF.h"

#include "CtrSelectCompanyF.h"
#include "Funkp.h"
#include "MakerServices.h"
#include "SYSDBALoginF.h"
#include "Twofish.h"
#include "appserver/LoginStore.h"
#include "core/Settings.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace norvika::data {

namespace {

// Read, Remember and Forget share these keys. A renamed key would make the values already stored
// on a machine disappear from the form.
const QString kUsername = QStringLiteral("config/username");
const QString kPassword = QStringLiteral("config/password");
const QString kHost = QStringLiteral("config/host");
const QString kHostLookup = QStringLiteral("config/hostlookup");
const QString kSaveUser = QStringLiteral("config/saveuser");
const QString kCompanyGuid = QStringLiteral("config/companyguid");

// The host list is stored as one text with a host per line. Trimming also removes a carriage
// return, so "a\r\n\r\nb" gives "a" and "b".
QStringList splitLines(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString host = line.trimmed();
        if (!host.isEmpty())
            lines << host;
    }
    return lines;
}

// Read and AddHost both sort this way, so the list keeps the same order before and after a login.
void sortHosts(QStringList& hosts)
{
    std::sort(hosts.begin(), hosts.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
}

} // namespace

// ---- TLoginLogic ---------------------------------------------------------------------------

bool TLoginLogic::SaveLoginOffered()
{
    // A setting of the installation, not of the user; saving is offered when the key is missing.
    const auto ini = platform::installationIni();
    return ini->value(QStringLiteral("system/savelogin"), true).toBool();
}

TLoginValues TLoginLogic::Read(bool hostVisible)
{
    const auto reg = platform::registry();
    TLoginValues v;
    v.User = reg->value(kUsername).toString();
    const QString stored = reg->value(kPassword).toString();
    if (!shared::IsBlank(stored)) {
        // A stored value that cannot be decoded must not keep the form from opening: the password
        // is left empty and the user types it.
        try {
            v.Password = shared::DecodeString(stored);
        } catch (const std::exception&) {
            v.Password.clear();
        }
    }
    // Where the installation offers no saving of the login, no stored password is filled in, and
    // none stays on disk either.
    if (!SaveLoginOffered()) {
        v.Password.clear();
        // The test spares a write to the store at each start when there is nothing to remove.
        if (reg->contains(kPassword)) {
            reg->remove(kPassword);
            reg->sync();
        }
    }
    v.FtgGuid = reg->value(kCompanyGuid).toString();
    v.SaveUser = reg->value(kSaveUser, true).toBool();
    // With the host field hidden, Host and HostLookup stay empty, and Remember, given the same
    // flag, leaves the stored hosts untouched.
    if (hostVisible) {
        v.Host = reg->value(kHost).toString();
        v.HostLookup = splitLines(reg->value(kHostLookup).toString());
        sortHosts(v.HostLookup);
    }
    return v;
}

void TLoginLogic::Remember(const TLoginValues& typed, bool hostVisible)
{
    // An administrator login leaves no trace, and the ordinary user's stored values survive it.
    if (IsSysDba(typed.User))
        return;
    const auto reg = platform::registry();
    if (!SaveLoginOffered()) {
        // The check box is hidden: the user name and the host are remembered, a password never
        // (one stored before the installation changed its mind is removed).
        reg->setValue(kUsername, typed.User);
        if (hostVisible) {
            reg->setValue(kHost, typed.Host);
            reg->setValue(kHostLookup, AddHost(typed.HostLookup, typed.Host).join(QLatin1Char('\n')));
        }
        reg->remove(kPassword);
        reg->sync();
        return;
    }
    if (typed.SaveUser) {
        reg->setValue(kUsername, typed.User);
        // Encoded before anything is written: a character the encoding cannot carry fails here
        // and leaves the stored values as they were.
        reg->setValue(kPassword, shared::EncodeString(typed.Password));
        if (hostVisible)
            reg->setValue(kHost, typed.Host);
    } else {
        // Only the password goes; a user name and host stored by an earlier login stay, and the
        // ones just typed are not written.
        reg->remove(kPassword);
    }
    // Written in both cases, so the check box comes back as the user left it. The host list also
    // grows in both cases, while the host itself is stored only with saving on.
    reg->setValue(kSaveUser, typed.SaveUser);
    if (hostVisible)
        reg->setValue(kHostLookup, AddHost(typed.HostLookup, typed.Host).join(QLatin1Char('\n')));
    reg->sync();
}

// Removes the login but keeps the list of hosts, the company and the state of the check box.
void TLoginLogic::Forget(bool hostVisible)
{
    const auto reg = platform::registry();
    reg->remove(kUsername);
    reg->remove(kPassword);
    if (hostVisible)
        reg->remove(kHost);
    reg->sync();
}

// A blank host, or one already listed in any case, adds nothing: "beta" and "Alfa" with " alfa "
// typed gives "Alfa", "beta". The list comes back sorted either way.
QStringList TLoginLogic::AddHost(const QStringList& hosts, const QString& host)
{
    QStringList result = hosts;
    const QString h = host.trimmed();
    if (!h.isEmpty() && !result.contains(h, Qt::CaseInsensitive))
        result << h;
    sortHosts(result);
    return result;
}

// Only the user name is required; an empty password may be tried, and LoginNAS decides.
bool TLoginLogic::OkEnabled(const QString& user)
{
    return !shared::IsBlank(user);
}

bool TLoginLogic::IsSysDba(const QString& user)
{
    // Spaces around the name are ignored, so a padded name takes the same path in Login, Remember
    // and the form.
    return fb::isSysDba(user.trimmed());
}

void TLoginLogic::EnsureSessionGuid(TUserInformation& info, bool connected)
{
    // A session keeps its identifier: it is created once there is a connection, and a second login
    // does not replace one already set.
    if (connected && info.GuidStr.isEmpty())
        info.GuidStr = shared::CreateGuidString();
}

bool TLoginLogic::Login(TvbnData& data, const TLoginValues& typed, bool hostVisible)
{
    // LoginNAS is given only the host, so the user and password must be in UserInformation before
    // the call. They stay there when it returns false.
    data.UserInformation.UserId = typed.User;
    data.UserInformation.Password = typed.Password;
    if (!data.LoginNAS(typed.Host))
        return false;
    EnsureSessionGuid(data.UserInformation, data.Connected());
    if (IsSysDba(typed.User)) {
        // The administrator's password is kept in memory for the session, and the return skips
        // Remember.
        data.UserInformation.SysDba = typed.Password;
        return true;
    }
    // Reached only after a successful login, so a mistyped password or host is never stored.
    Remember(typed, hostVisible);
    data.UserInformation.UserId = typed.User;
    return true;
}

// ---- the maker's marks ----------------------------------------------------------------------

QPixmap MakerLogo(const QFont& base, qreal ratio)
{
    QFont font = base;
    // pointSizeF is -1 for a font sized in pixels; such a font gets 18 points instead of a doubled
    // size.
    font.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() * 2 : 18);
    font.setBold(true);
    font.setLetterSpacing(QFont::PercentageSpacing, 110);
    const QString name = QStringLiteral("VEBRO");
    const QFontMetrics metrics(font);
    // The size is in logical pixels, with 10 to spare on each side of the name and 4 above and
    // below.
    const QSize size(metrics.horizontalAdvance(name) + 20, metrics.height() + 8);
    // The pixmap gets more pixels on a dense screen while drawing still uses logical units: at
    // ratio 2, a mark of 120 by 40 is backed by 240 by 80 pixels.
    QPixmap logo(size * ratio);
    logo.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents; without the fill the area outside the rounded corners
    // would show them.
    logo.fill(Qt::transparent);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x79));
    p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 6, 6);
    p.setPen(Qt::white);
    p.setFont(font);
    p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, name);
    return logo;
}

// All measures follow from side: at 20 the corner radius is 4, the letter 16 pixels high, and its
// box lies 2 pixels lower than the mark, which sets the letter near the bottom edge.
QPixmap SocialMark(int side, qreal ratio)
{
    QPixmap mark(QSize(side, side) * ratio);
    mark.setDevicePixelRatio(ratio);
    mark.fill(Qt::transparent);
    QPainter p(&mark);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x18, 0x77, 0xf2));
    p.drawRoundedRect(QRectF(0, 0, side, side), side / 5.0, side / 5.0);
    QFont font;
    font.setBold(true);
    font.setPixelSize(side * 4 / 5);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, side / 8, side, side), Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("f"));
    return mark;
}

// ---- TLoginForm ----------------------------------------------------------------------------

TLoginForm::TLoginForm(TvbnData& data, QWidget* owner)
    : QWidget(owner), m_data(data)
{
    setObjectName(QStringLiteral("LoginForm"));
    setProperty(shared::kFormProperty, true);
    setAutoFillBackground(true);

    iLogo = new QLabel(this);
    iLogo->setObjectName(QStringLiteral("iLogo"));
    iLogo->setPixmap(MakerLogo(font(), devicePixelRatioF()));
    iLogo->setAccessibleName(QStringLiteral("VEBRO"));
    // This policy makes the label emit customContextMenuRequested, which is connected to the menu
    // further down.
    iLogo->setContextMenuPolicy(Qt::CustomContextMenu);
    // A label has no signal for clicks, so eventFilter picks up the double-click here and the link
    // clicks on the labels below.
    iLogo->installEventFilter(this);

    lProdukt = new QLabel(QStringLiteral("Norvika"), this);
    QFont productFont = lProdukt->font();
    // Whole-number arithmetic: 9 points become 13.
    productFont.setPointSize(productFont.pointSize() * 3 / 2);
    lProdukt->setFont(productFont);
    lNAS = new QLabel(QStringLiteral("NAS"), this);
    lNAS->setObjectName(QStringLiteral("lNAS"));
    lNAS->setContextMenuPolicy(Qt::CustomContextMenu);
    lVersion = new QLabel(QStringLiteral("Ver: ") + shared::GetFileVersionText(), this);
    lVersion->setObjectName(QStringLiteral("lVersion"));

    // The maker's name is a link and looks like one; the social-media mark is a picture.
    lVebro = new QLabel(QStringLiteral("VEBRO"), this);
    lVebro->setObjectName(QStringLiteral("lVebro"));
    QFont linkFont = lVebro->font();
    linkFont.setUnderline(true);
    lVebro->setFont(linkFont);
    QPalette linkPalette = lVebro->palette();
    linkPalette.setColor(QPalette::WindowText, linkPalette.color(QPalette::Link));
    lVebro->setPalette(linkPalette);
    lVebro->setCursor(Qt::PointingHandCursor);
    lVebro->installEventFilter(this);
    iFacebook = new QLabel(this);
    iFacebook->setObjectName(QStringLiteral("iFacebook"));
    iFacebook->setPixmap(SocialMark(lVebro->fontMetrics().height() + 4, devicePixelRatioF()));
    iFacebook->setAccessibleName(QStringLiteral("Facebook"));
    iFacebook->setToolTip(QStringLiteral("Hitta VEBRO på Facebook"));
    iFacebook->setCursor(Qt::PointingHandCursor);
    iFacebook->installEventFilter(this);

    lHost = new QLabel(QStringLiteral("Värd:"), this);
    eHost = new QComboBox(this);
    eHost->setObjectName(QStringLiteral("eHost"));
    eHost->setEditable(true);
    // Pressing Enter must not add a half-typed host; the list grows only through AddHost after a
    // successful login.
    eHost->setInsertPolicy(QComboBox::NoInsert);
    eHost->lineEdit()->setPlaceholderText(QStringLiteral("Värdnamn"));
    lHost->setBuddy(eHost);

    auto* lUser = new QLabel(QStringLiteral("&Signatur:"), this);
    eUser = new QLineEdit(this);
    eUser->setObjectName(QStringLiteral("eUser"));
    eUser->setPlaceholderText(QStringLiteral("Användarnamn"));
    // The same limit as the login store uses, so a longer name cannot be typed at all.
    eUser->setMaxLength(server::kMaxLoginIdLength);
    lUser->setBuddy(eUser);
    SetUpperCase(eUser);
    // textChanged also fires when code sets the text, so the button follows a name filled in by
    // FormShow or cleared by RaderaInloggningClick.
    connect(eUser, &QLineEdit::textChanged, this, &TLoginForm::updateOk);

    auto* lPassword = new QLabel(QStringLiteral("&Lösenord:"), this);
    ePassword = new QLineEdit(this);
    ePassword->setObjectName(QStringLiteral("ePassword"));
    ePassword->setEchoMode(QLineEdit::Password);
    ePassword->setPlaceholderText(QStringLiteral("Lösenord"));
    lPassword->setBuddy(ePassword);

    cbSpara = new QCheckBox(QStringLiteral("S&para användare"), this);
    cbSpara->setObjectName(QStringLiteral("cbSpara"));
    cbSpara->setChecked(true);

    bOk = new QPushButton(QStringLiteral("&OK"), this);
    bOk->setObjectName(QStringLiteral("bOk"));
    bOk->setAutoDefault(true);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), this);
    bAvbryt->setObjectName(QStringLiteral("bAvbryt"));
    bAvbryt->setAutoDefault(true);
    // Failures of the login reach the application's global handler, which shows them.
    connect(bOk, &QPushButton::clicked, this, [this] { bOkClick(); });
    connect(bAvbryt, &QPushButton::clicked, this, [this] { bAvbrytClick(); });

    pmLogo = new QMenu(this);
    pmLogo->addAction(QStringLiteral("Radera inloggning"), this, [this] { RaderaInloggningClick(); });
    // The position arrives in the coordinates of the label clicked, hence the mapping. The inner
    // function holds the label by value, since it outlives the call that makes it.
    auto popup = [this](QWidget* source) {
        return [this, source](const QPoint& pos) { pmLogo->popup(source->mapToGlobal(pos)); };
    };
    connect(iLogo, &QWidget::customContextMenuRequested, this, popup(iLogo));
    connect(lNAS, &QWidget::customContextMenuRequested, this, popup(lNAS));

    // The combo box's inner line edit gets the filter because that is where the typing goes. The
    // casts give the list one common element type.
    for (QWidget* edit : {static_cast<QWidget*>(eHost->lineEdit()), static_cast<QWidget*>(eUser),
                          static_cast<QWidget*>(ePassword), static_cast<QWidget*>(cbSpara)})
        edit->installEventFilter(this);

    auto* brand = new QHBoxLayout;
    brand->addWidget(iLogo);
    brand->addStretch(1);
    brand->addWidget(lProdukt);
    brand->addWidget(lNAS);

    auto* grid = new QGridLayout;
    grid->addWidget(lHost, 0, 0);
    grid->addWidget(eHost, 0, 1);
    grid->addWidget(lUser, 1, 0);
    grid->addWidget(eUser, 1, 1);
    grid->addWidget(lPassword, 2, 0);
    grid->addWidget(ePassword, 2, 1);
    grid->addWidget(cbSpara, 3, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lVebro);
    buttons->addWidget(iFacebook);
    buttons->addStretch(1);
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(brand);
    layout->addWidget(lVersion, 0, Qt::AlignRight);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttons);

    // The host label and edit and the badge are shown.
    lHost->setVisible(true);
    eHost->setVisible(true);
    lNAS->setVisible(true);

    // This order also steers the Enter key, which eventFilter turns into a step to the next field.
    setTabOrder(eHost, eUser);
    setTabOrder(eUser, ePassword);
    setTabOrder(ePassword, cbSpara);
    setTabOrder(cbSpara, bOk);
    setTabOrder(bOk, bAvbryt);
    InitForm(this, &m_data.dspcNorvika);
    // No text has changed yet, so without this call OK would start out enabled beside an empty
    // user name.
    updateOk();
}

bool TLoginForm::HostVisible() const
{
    // isVisible would be false as long as the form itself is not on screen; isHidden asks only
    // whether the field has been hidden.
    return !eHost->isHidden();
}

// The host is trimmed, while the user name and password are passed on exactly as typed.
TLoginValues TLoginForm::Typed() const
{
    TLoginValues v;
    v.User = eUser->text();
    v.Password = ePassword->text();
    v.Host = eHost->currentText().trimmed();
    for (int i = 0; i < eHost->count(); ++i)
        v.HostLookup << eHost->itemText(i);
    v.SaveUser = cbSpara->isChecked();
    v.FtgGuid = FtgGuid;
    return v;
}

void TLoginForm::FormShow()
{
    cbSpara->setVisible(TLoginLogic::SaveLoginOffered());
    lVersion->setText(QStringLiteral("Ver: ") + shared::GetFileVersionText());

    const TLoginValues stored = TLoginLogic::Read(HostVisible());
    eUser->setText(stored.User);
    ePassword->setText(stored.Password);
    FtgGuid = stored.FtgGuid;
    cbSpara->setChecked(stored.SaveUser);
    if (HostVisible()) {
        // The text is set last, because adding items to an empty combo box selects the first one
        // and would replace the stored host.
        eHost->clear();
        eHost->addItems(stored.HostLookup);
        eHost->setEditText(stored.Host);
    }
    m_data.UserInformation.CompanyGuid = FtgGuid;

    // Focus goes to the first field still empty. With everything filled in it lands on OK, so
    // Enter logs in directly.
    if (HostVisible() && eHost->isEnabled() && eHost->currentText().isEmpty())
        eHost->setFocus();
    else if (eUser->text().isEmpty())
        eUser->setFocus();
    else if (ePassword->text().isEmpty())
        ePassword->setFocus();
    else
        bOk->setFocus();
    updateOk();
}

bool TLoginForm::bOkClick()
{
    // Guards calls that do not come from the button, which cannot be clicked while disabled.
    if (!bOk->isEnabled())
        return false;
    TLoginValues typed = Typed();
    if (!TLoginLogic::Login(m_data, typed, HostVisible()))
        return false;
    // Repeats the AddHost call of Remember, so the box shows the list just stored. The text is
    // saved first because clear would wipe it. An administrator's host is not added, as it was not
    // stored.
    if (!TLoginLogic::IsSysDba(typed.User) && HostVisible()) {
        const QStringList hosts = TLoginLogic::AddHost(typed.HostLookup, typed.Host);
        const QString host = eHost->currentText();
        eHost->clear();
        eHost->addItems(hosts);
        eHost->setEditText(host);
    }
    // Called last, so the handler finds the host list already updated.
    if (OnLoggedIn)
        OnLoggedIn();
    return true;
}

void TLoginForm::bAvbrytClick()
{
    if (OnCancel)
        OnCancel();
}

void TLoginForm::RaderaInloggningClick()
{
    // The stored values go first, then the fields. Clearing the user name also disables OK, and
    // with the box unticked the next login is not saved unless the user ticks it again.
    TLoginLogic::Forget(HostVisible());
    eUser->clear();
    ePassword->clear();
    if (HostVisible())
        eHost->setEditText(QString());
    cbSpara->setChecked(false);
}

void TLoginForm::updateOk()
{
    bOk->setEnabled(TLoginLogic::OkEnabled(eUser->text()));
}

void TLoginForm::openLink(const QString& address, const QString& key, const QString& service)
{
    // Without an address there is nothing to open; the message names the setting that would supply
    // it.
    if (address.isEmpty()) {
        ShowErrorMsg(NotConfiguredMessage(service, key));
        return;
    }
    QDesktopServices::openUrl(QUrl(address));
}

void TLoginForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it reappears. Filling the fields only the first time
    // keeps what the user has typed since.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

bool TLoginForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad's Enter carries the keypad modifier, so that one is masked out. Enter with
        // Shift, Ctrl or Alt is left to normal handling.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // Acts like Tab. Returning true consumes the key, so the field itself does not react
            // to it as well.
            focusNextChild();
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == iLogo) {
        if (OnServerSettings)
            OnServerSettings(eHost->currentText(), eUser->text(), ePassword->text());
        return true;
    } else if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Only the left button opens a link; other buttons, and a release on any other watched
        // widget, fall through to the default.
        if (mouse->button() == Qt::LeftButton) {
            if (watched == lVebro) {
                openLink(MakerWebUrl(), QString::fromLatin1(kMakerWebKey), QStringLiteral("VEBROs webbplats"));
                return true;
            }
            if (watched == iFacebook) {
                openLink(SocialPageUrl(), QString::fromLatin1(kSocialPageKey), QStringLiteral("VEBROs sida på Facebook"));
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SetUpperCase(QLineEdit* edit)
{
    // textEdited fires only for the user's own changes, so the setText below does not call this
    // again, and text set by code keeps its case. The cursor is put back because setText moves it
    // to the end, which would disturb typing in the middle of a name.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            const int pos = edit->cursorPosition();
            edit->setText(upper);
            edit->setCursorPosition(pos);
        }
    });
}

void InstallSessionDialogs(TvbnData& data, QWidget* owner)
{
    TCtrlSelectCompanyForm::Install(data, owner);
    TSYSDBALoginForm::Install(data, owner);
}

} // namespace norvika::data
