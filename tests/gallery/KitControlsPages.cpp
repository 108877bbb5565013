// The UI kit's controls and views: text fields and help tags, the screen-placement grid, popovers and error
// cards, the directional modifier row, key recorders, menu hotkey caps and the pop-up button.

#include "Gallery.h"

#include "Forgekit/hotkeys/KeySets.h"
#include "Forgekit/hotkeys/XkbKeyboardLayout.h"
#include "Forgekit/ui/DirectionalModifierView.h"
#include "Forgekit/ui/DynamicKey.h"
#include "Forgekit/ui/EnvState.h"
#include "Forgekit/ui/MenuHotkeyView.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/PopUpButton.h"
#include "Forgekit/ui/Popover.h"
#include "Forgekit/ui/PopoverView.h"
#include "Forgekit/ui/ScreenPlacementView.h"
#include "Forgekit/ui/TextFieldStyle.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <memory>

using namespace forgekit;

namespace {

using gallery::holder;

// Keys read their characters from a US layout in the gallery, whatever the machine's.
void useUsLayout() {
    // The flag is set before the layout is built, so the install is tried at most once per
    // process; if fromNames fails, later calls still return early and the machine's own layout
    // stays in use.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // The layout is built from XKB rule names (evdev rules, pc105 model, us layout), with the last
    // two fields left empty.
    auto layout = XkbKeyboardLayout::fromNames(
        XkbNames{QStringLiteral("evdev"), QStringLiteral("pc105"), QStringLiteral("us"), {}, {}});
    // The result is checked before use, and when it is empty nothing is changed at all.
    if (layout) {
        KeyboardLayout::setCurrent(*layout);
        // The tables are rebuilt only after the new layout is current, so keys built after this
        // call read their characters from it.
        rebuildCharacterTables();
    }
}

// Every field starts 180 wide so the rows line up; a caller can override this afterwards, as the
// large field does with 250.
QLineEdit* field(const QString& text, const QString& placeholder = {}) {
    auto* edit = new QLineEdit(text);
    edit->setPlaceholderText(placeholder);
    edit->setFixedWidth(180);
    return edit;
}

QWidget* textFieldPage() {
    // Each holder on this page is made with root, and root is given the page as its parent once
    // the page exists, so root is destroyed along with the page.
    auto* root = new QObject;
    auto* plain = field(QStringLiteral("Padded text field"));
    PaddedTextFieldStyle{}.apply(plain);
    auto* empty = field(QString(), QStringLiteral("Placeholder"));
    PaddedTextFieldStyle{}.apply(empty);
    auto* large = field(QStringLiteral("Size 18, padding 8/12"));
    large->setFixedWidth(250);
    PaddedTextFieldStyle{.size = 18, .verticalPadding = 8, .horizontalPadding = 12}.apply(large);
    auto* shaking = field(QStringLiteral("Mid-shake (left)"));
    shaking->setObjectName(QStringLiteral("shaking"));
    // The shake binding stays false; the visible swing comes from prepareTextFields, which finds
    // this field by the "shaking" object name.
    PaddedTextFieldStyle{.shake = holder(root, false)}.apply(shaking);
    auto* disabled = field(QStringLiteral("Disabled"));
    PaddedTextFieldStyle{}.apply(disabled);
    // The style is applied first and the field disabled afterwards, so the disabled look is drawn
    // with the padded style.
    disabled->setEnabled(false);

    auto* anchors = new QWidget;
    auto* anchorRow = new QHBoxLayout(anchors);
    anchorRow->setContentsMargins(0, 24, 0, 8);
    anchorRow->setSpacing(60);
    // The lambda captures anchorRow and root by reference, so it is only valid while this function
    // runs. Each label fills its background with the palette's AlternateBase colour so its bounds
    // show, then gets a help tag whose shown-binding holds true.
    auto tagged = [&](const QString& text, Qt::Alignment alignment, const QString& caption, QSizeF offset) {
        auto* label = new QLabel(text);
        label->setFixedSize(96, 26);
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, palette.color(QPalette::AlternateBase));
        label->setPalette(palette);
        anchorRow->addWidget(label);
        helpTag(label, holder(root, true), alignment, caption, offset);
    };
    // The three tags anchor at centre, top and bottom right with offsets (0,0), (0,-16) and (8,8),
    // and one caption is wider than its 96-pixel label.
    tagged(QStringLiteral("centre"), Qt::AlignCenter, QStringLiteral("Help tag"), QSizeF(0, 0));
    tagged(QStringLiteral("top"), Qt::AlignTop | Qt::AlignHCenter,
           QStringLiteral("A caption wider than its view"), QSizeF(0, -16));
    tagged(QStringLiteral("bottom right"), Qt::AlignBottom | Qt::AlignRight, QStringLiteral("⌘K"),
           QSizeF(8, 8));
    anchorRow->addStretch();

    auto* page = gallery::page(QStringLiteral("Text field and help tag"),
                               {gallery::row(QStringLiteral("Padded"), {plain, empty, large}),
                                gallery::row(QStringLiteral("States"), {shaking, disabled}),
                                gallery::row(QStringLiteral("Help tags"), {anchors})});
    // Reparenting happens last because the page is only created by the call above.
    root->setParent(page);
    return page;
}

// The field is looked up by object name; if it is missing, or its graphics effect is not a
// ViewFxEffect, the cast yields null and nothing changes.
void prepareTextFields(QWidget* root) {
    // Shown mid-swing: a quarter of the way through its first shake.
    if (auto* shaking = root->findChild<QLineEdit*>(QStringLiteral("shaking"))) {
        if (auto* effect = qobject_cast<ViewFxEffect*>(shaking->graphicsEffect())) {
            // The current fx is copied, only its offset is replaced, and the copy is written back,
            // so its other settings are kept.
            ViewFx fx = effect->fx();
            fx.offset = ShakeEffect{0.25}.offset();
            effect->setFx(fx);
        }
    }
}

QWidget* screenPlacementPage() {
    auto* root = new QObject;
    // The template argument is spelled out because std::nullopt or a bare ScreenCorner would
    // otherwise deduce a different holder type than the view takes.
    auto* none = new ScreenPlacementView(holder<std::optional<ScreenCorner>>(root, std::nullopt));
    auto* topRight =
        new ScreenPlacementView(holder<std::optional<ScreenCorner>>(root, ScreenCorner::topRight));
    auto* centre = new ScreenPlacementView(holder<std::optional<ScreenCorner>>(root, ScreenCorner::center));
    // Only this one corner button is named with a ".hover" suffix, so prepareHover hovers just
    // that button.
    centre->button(ScreenCorner::bottomLeft)->setObjectName(QStringLiteral("placement.hover"));
    auto* disabled = new ScreenPlacementView(holder<std::optional<ScreenCorner>>(root, ScreenCorner::bottom));
    disabled->setEnabled(false);
    auto* page = gallery::page(QStringLiteral("Screen placement"),
                               {gallery::row(QStringLiteral("Nothing, top right"), {none, topRight}),
                                gallery::row(QStringLiteral("Centre, hovered"), {centre}),
                                gallery::row(QStringLiteral("Disabled"), {disabled})});
    root->setParent(page);
    return page;
}

// This is shared by the screen-placement and key pages. It walks every StyledButton under root and
// hovers each one whose object name ends in ".hover", ignoring all other names.
void prepareHover(QWidget* root) {
    for (auto* button : root->findChildren<StyledButton*>()) {
        if (button->objectName().endsWith(QStringLiteral(".hover")))
            gallery::hover(button);
    }
}

QWidget* popoverPage() {
    auto* root = new QObject;
    // The environment state is owned by root and is injected into the frame below; its two flags
    // are passed as given.
    auto* env = new EnvState(false, true, root);

    // The content is given to PopoverView as a factory that builds a fresh titled box with 14/12
    // margins on each call, not as one prebuilt widget.
    auto menuContent = [] {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(14, 12, 14, 12);
        auto* title = new QLabel(QStringLiteral("Popover content"));
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        column->addWidget(title);
        column->addWidget(
            new QLabel(QStringLiteral("Kept while shown, released\ntwo seconds after it hides.")));
        return box;
    };
    auto* frame = new PopoverFrame;
    frame->setContent(new PopoverView(QStringLiteral("menu"), holder(root, true), menuContent));
    // The environment is injected once the frame holds its content.
    EnvState::inject(frame, env);

    // Both widgets are built by lambdas that are invoked immediately: a label filled with
    // paletteBlue as the background, and a white-text label as the content.
    auto* padded = new PaddedPopoverView(
        [] {
            auto* background = new QLabel;
            background->setAutoFillBackground(true);
            QPalette palette = background->palette();
            palette.setColor(QPalette::Window, paletteBlue().resolved());
            background->setPalette(palette);
            return background;
        }(),
        [] {
            auto* label =
                new QLabel(QStringLiteral("Padded popover: content top left,\nbackground drawn 1.5×"));
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, Qt::white);
            label->setPalette(palette);
            return label;
        });
    // The fixed 300 × 110 size gives the background and the content a known area to share.
    padded->setFixedSize(300, 110);

    auto* error = new ErrorPopoverView(
        holder(root, QStringLiteral("The folder “Startup” could not be read: permission denied. Check that "
                                    "the folder belongs to you and try again.")));
    // The width is fixed at 400 while the message is longer than a single short line.
    error->setFixedWidth(400);
    auto* page = gallery::page(QStringLiteral("Popovers"),
                               {gallery::row(QStringLiteral("Popover card"), {frame, padded}),
                                gallery::row(QStringLiteral("Error card (always light)"), {error})});
    root->setParent(page);
    return page;
}

QWidget* keysPage() {
    // This must run before any key or menu hotkey view is built, so that they read their
    // characters from the US layout.
    useUsLayout();
    auto* root = new QObject;
    auto* env = new EnvState(false, true, root);

    // Each call makes a new view with its own holder of the given trigger keys; an empty set gives
    // the "none" row.
    auto modifiers = [&](TriggerKeys keys) {
        return new DirectionalModifierView(holder(root, std::move(keys)));
    };
    auto* disabledRow = modifiers({TriggerKey::lalt, TriggerKey::rcmd});
    disabledRow->setEnabled(false);

    // Options default to empty, so only the keys that pass a recording holder get one; the wide
    // and disabled keys have none.
    auto key = [&](KeyboardKey value, DynamicKeyOptions options = {}) {
        return new DynamicKey(holder(root, value), std::move(options));
    };
    auto* idle = key(KeyboardKey::a, {.recording = holder(root, false)});
    auto* hovered = key(KeyboardKey::k, {.recording = holder(root, false)});
    // The ".hover" suffix is what prepareHover matches.
    hovered->setObjectName(QStringLiteral("key.hover"));
    auto* recording = key(KeyboardKey::f5, {.recording = holder(root, false)});
    // This name is how prepareKeys finds the recorder it clicks.
    recording->setObjectName(QStringLiteral("key.record"));
    auto* wide = key(KeyboardKey::space, {.width = 60.0});
    auto* disabledKey = key(KeyboardKey::returnKey);
    disabledKey->setEnabled(false);

    auto* menus = new QWidget;
    auto* menuRow = new QHBoxLayout(menus);
    menuRow->setContentsMargins(0, 0, 0, 0);
    menuRow->setSpacing(30);
    // Three menu hotkeys: two modifiers plus K, two modifiers plus space, and return with no
    // modifiers at all.
    menuRow->addWidget(new MenuHotkeyView({TriggerKey::lcmd, TriggerKey::lalt}, KeyboardKey::k));
    menuRow->addWidget(new MenuHotkeyView({TriggerKey::rctrl, TriggerKey::shift}, KeyboardKey::space));
    menuRow->addWidget(new MenuHotkeyView({}, KeyboardKey::returnKey));
    menuRow->addStretch();

    auto* page = gallery::page(
        QStringLiteral("Key views"),
        {gallery::row(QStringLiteral("Modifiers: none"), {modifiers({})}),
         gallery::row(QStringLiteral("Left ⌘, left ⇧"), {modifiers({TriggerKey::lcmd, TriggerKey::lshift})}),
         gallery::row(QStringLiteral("⌘ either side (tinted)"),
                      {modifiers({TriggerKey::cmd, TriggerKey::ralt})}),
         gallery::row(QStringLiteral("Disabled"), {disabledRow}),
         gallery::row(QStringLiteral("Key recorders"), {idle, hovered, recording, wide, disabledKey}),
         gallery::row(QStringLiteral("Menu hotkeys"), {menus})});
    // The environment is injected into the finished page, so it covers every view on it.
    EnvState::inject(page, env);
    root->setParent(page);
    return page;
}

// The item type for the pop-up buttons is this single-field struct.
struct Choice {
    QString name;
};

QWidget* popUpPage() {
    auto* root = new QObject;
    // The one list serves all three buttons. "Weekly" appears in it and "Hourly" does not, which
    // gives the "Selected, no match" pair.
    const std::vector<Choice> choices = {
        {QStringLiteral("Daily")}, {QStringLiteral("Weekly")}, {QStringLiteral("Monthly")}};
    // The chosen and no-match buttons pass nullopt for both numbers and "Choose…" as the last
    // text. The sized button passes 160 and 30, to match its "Sized 160 × 30" row, and nullopt for
    // that text.
    auto* chosen = new PopUpButton<Choice>(holder(root, Choice{QStringLiteral("Weekly")}), std::nullopt,
                                           std::nullopt, QStringLiteral("Choose…"), holder(root, choices));
    auto* noMatch = new PopUpButton<Choice>(holder(root, Choice{QStringLiteral("Hourly")}), std::nullopt,
                                            std::nullopt, QStringLiteral("Choose…"), holder(root, choices));
    auto* sized = new PopUpButton<Choice>(holder(root, Choice{QStringLiteral("Daily")}), 160.0, 30.0,
                                          std::nullopt, holder(root, choices));
    auto* page = gallery::page(QStringLiteral("Pop-up button"),
                               {gallery::row(QStringLiteral("Selected, no match"), {chosen, noMatch}),
                                gallery::row(QStringLiteral("Sized 160 × 30"), {sized})});
    root->setParent(page);
    return page;
}

// Hovers are set first, then the recorder named "key.record" is clicked; if that recorder is
// missing, the click is skipped.
void prepareKeys(QWidget* root) {
    prepareHover(root);
    if (auto* recorder = root->findChild<DynamicKey*>(QStringLiteral("key.record")))
        recorder->click();
}

// Each entry pairs a page name with its builder and a function that takes the page's root widget
// and sets states on it, or nullptr where none is needed.
const gallery::Registration registrations[] = {
    gallery::Registration({QStringLiteral("kit-text-field"), textFieldPage, prepareTextFields}),
    gallery::Registration({QStringLiteral("kit-screen-placement"), screenPlacementPage, prepareHover}),
    gallery::Registration({QStringLiteral("kit-popovers"), popoverPage, nullptr}),
    gallery::Registration({QStringLiteral("kit-key-views"), keysPage, prepareKeys}),
    gallery::Registration({QStringLiteral("kit-pop-up-button"), popUpPage, nullptr}),
};

} // namespace
