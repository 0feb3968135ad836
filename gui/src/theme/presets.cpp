// The built-in theme presets. Every preset starts from the Dark values and replaces some slots.

#include "zentra/core/theme.hpp"

namespace zentra::themes {

namespace {

// Slots that the dark schemes of one group replace.
struct DarkScheme {
    // Initialised by position in the presets below, so the order of these fourteen fields is a
    // contract. They all have the same type, so moving a field or swapping two rows still compiles
    // and only shows up as wrong colours. A row left off the end would not fall back to the
    // theme's value: that field would be initialised from an empty list and then copied over the
    // default.
    Color window_bg, panel_bg, popup_bg, text_primary, text_secondary, button_bg, button_hover,
        accent, accent_hover, border, success, warning, error, info;
};

// Copies the fourteen scheme colours over a default Theme. Slots outside the scheme, such as
// focus_ring, slider_fill, selection_bg and text_disabled, keep the Theme defaults and do not
// follow the scheme's accent. Metrics are not touched.
Theme from_dark_scheme(const DarkScheme& s) {
    Theme t;
    ThemeColors& c = t.colors;
    c.window_bg = s.window_bg;
    c.panel_bg = s.panel_bg;
    c.popup_bg = s.popup_bg;
    c.text_primary = s.text_primary;
    c.text_secondary = s.text_secondary;
    c.button_bg = s.button_bg;
    c.button_hover = s.button_hover;
    c.accent = s.accent;
    c.accent_hover = s.accent_hover;
    c.border = s.border;
    c.success = s.success;
    c.warning = s.warning;
    c.error = s.error;
    c.info = s.info;
    return t;
}

// The light schemes replace every slot; the carried slots follow from the main colours.
struct LightScheme {
    // Eighteen fields, filled by position like DarkScheme but not in the same layout:
    // text_disabled is sixth, button_pressed ninth, accent_pressed twelfth and input_bg
    // thirteenth. Rows taken from a dark preset therefore land in the wrong slots from the sixth
    // on unless these four are inserted.
    Color window_bg, panel_bg, popup_bg, text_primary, text_secondary, text_disabled, button_bg,
        button_hover, button_pressed, accent, accent_hover, accent_pressed, input_bg, border,
        success, warning, error, info;
};

// Fills a default Theme in two ways: the eighteen scheme colours are copied directly, and the
// other slots assigned here are derived from them. Changing one scheme colour can therefore move
// several slots. The accent, for instance, also drives the selection, slider fill, focus ring,
// active tab, check mark and active title bar.
Theme from_light_scheme(const LightScheme& s) {
    Theme t;
    ThemeColors& c = t.colors;
    c.window_bg = s.window_bg;
    c.panel_bg = s.panel_bg;
    c.popup_bg = s.popup_bg;
    c.text_primary = s.text_primary;
    c.text_secondary = s.text_secondary;
    c.text_disabled = s.text_disabled;
    c.button_bg = s.button_bg;
    c.button_hover = s.button_hover;
    c.button_pressed = s.button_pressed;
    c.accent = s.accent;
    c.accent_hover = s.accent_hover;
    c.accent_pressed = s.accent_pressed;
    // Keeps the accent's red, green and blue but at 30% opacity, so what lies beneath a selection
    // can show through. For solarized_light this gives {0.149, 0.545, 0.824, 0.3}, while
    // selection_border below uses the opaque accent.
    c.selection_bg = s.accent.with_alpha(0.3f);
    c.selection_border = s.accent;
    c.input_bg = s.input_bg;
    // The track shares the pressed-button colour, so adjusting button_pressed also changes sliders
    // and the hovered scrollbar thumb.
    c.slider_track = s.button_pressed;
    c.slider_fill = s.accent;
    c.scrollbar_bg = s.panel_bg;
    // The thumb steps through button_hover, button_pressed and text_disabled as it goes from idle
    // to hovered to active. In gruvbox_light the red channel runs 0.741, 0.659, 0.573, darker at
    // each step. A new scheme needs these three in descending brightness to keep that progression.
    c.scrollbar_thumb = s.button_hover;
    c.scrollbar_thumb_hover = s.button_pressed;
    c.scrollbar_thumb_active = s.text_disabled;
    c.border = s.border;
    c.separator = s.border;
    c.success = s.success;
    c.warning = s.warning;
    c.error = s.error;
    c.info = s.info;
    c.focus_ring = s.accent;
    c.tab_bg = s.panel_bg;
    c.tab_active = s.accent;
    c.tab_hover = s.button_hover;
    c.check_mark = s.accent;
    // The low highlight takes the secondary text colour; mid and high both take the primary one,
    // so these two look the same in every scheme built here.
    c.highlight_low = s.text_secondary;
    c.highlight_mid = s.text_primary;
    c.highlight_high = s.text_primary;
    // A fixed black at 15% opacity rather than a scheme colour, so it is identical for all presets
    // that use this helper.
    c.shadow = Color(0, 0, 0, 0.15f);
    c.title_bar_bg = s.panel_bg;
    c.title_bar_active = s.accent;
    // Slightly translucent popup colour. The scheme's own popup_bg stays as given, so ordinary
    // popups keep the alpha passed in.
    c.overlay_bg = s.popup_bg.with_alpha(0.95f);
    c.overlay_text = s.text_primary;
    c.overlay_border = s.border;
    return t;
}

}  // namespace

// Returns the Theme's member defaults unchanged. Editing those defaults alters this preset and
// also each slot that another preset leaves unassigned.
Theme dark() { return Theme{}; }

// Assigns its slots by hand instead of using from_light_scheme, so nothing is derived here. That
// lets related slots differ: separator is 0.85 where border is 0.8, and slider_track is 0.8 where
// button_pressed is 0.75.
Theme light() {
    Theme t;
    ThemeColors& c = t.colors;
    c.window_bg = {0.95f, 0.95f, 0.96f, 1};
    c.panel_bg = {0.98f, 0.98f, 0.99f, 1};
    c.popup_bg = {1, 1, 1, 1};
    c.text_primary = {0.1f, 0.1f, 0.15f, 1};
    c.text_secondary = {0.4f, 0.4f, 0.45f, 1};
    c.text_disabled = {0.6f, 0.6f, 0.63f, 1};
    c.button_bg = {0.88f, 0.88f, 0.9f, 1};
    c.button_hover = {0.82f, 0.82f, 0.85f, 1};
    c.button_pressed = {0.75f, 0.75f, 0.78f, 1};
    c.accent = {0.2f, 0.5f, 0.9f, 1};
    c.accent_hover = {0.3f, 0.58f, 0.95f, 1};
    c.accent_pressed = {0.15f, 0.42f, 0.78f, 1};
    c.input_bg = {1, 1, 1, 1};
    c.slider_track = {0.8f, 0.8f, 0.83f, 1};
    // Repeats the accent value literally; a change to accent has to be made here too if the two
    // are to stay equal.
    c.slider_fill = {0.2f, 0.5f, 0.9f, 1};
    c.scrollbar_bg = {0.92f, 0.92f, 0.94f, 1};
    c.scrollbar_thumb = {0.75f, 0.75f, 0.78f, 1};
    c.scrollbar_thumb_hover = {0.65f, 0.65f, 0.68f, 1};
    c.scrollbar_thumb_active = {0.55f, 0.55f, 0.58f, 1};
    c.border = {0.8f, 0.8f, 0.82f, 1};
    c.separator = {0.85f, 0.85f, 0.87f, 1};
    c.tab_bg = {0.9f, 0.9f, 0.92f, 1};
    c.tab_hover = {0.85f, 0.85f, 0.88f, 1};
    c.overlay_bg = {0.98f, 0.98f, 0.99f, 0.95f};
    return t;
}

// The only preset here that changes metrics as well as colours: border and focus ring get explicit
// widths. The yellow ring differs from both the white border and the cyan-blue accent, so focus is
// told apart by hue as well as by width.
Theme high_contrast() {
    Theme t;
    t.colors.window_bg = {0, 0, 0, 1};
    t.colors.text_primary = {1, 1, 1, 1};
    t.colors.accent = {0, 0.8f, 1, 1};
    t.colors.border = {1, 1, 1, 1};
    t.colors.focus_ring = {1, 1, 0, 1};
    t.metrics.border_width = 2;
    t.metrics.focus_ring_width = 3;
    return t;
}

// Sets ten slots directly because from_dark_scheme would demand all fourteen. Here popup_bg,
// button_bg, button_hover and border stay at the Theme defaults. The hover accent is a different
// hue, not a lighter accent, and info equals accent.
Theme solarized_dark() {
    Theme t;
    ThemeColors& c = t.colors;
    c.window_bg = {0, 0.169f, 0.212f, 1};
    c.panel_bg = {0.027f, 0.212f, 0.259f, 1};
    c.text_primary = {0.514f, 0.58f, 0.588f, 1};
    c.text_secondary = {0.345f, 0.431f, 0.459f, 1};
    c.accent = {0.149f, 0.545f, 0.824f, 1};
    c.accent_hover = {0.165f, 0.631f, 0.596f, 1};
    c.success = {0.522f, 0.6f, 0, 1};
    c.warning = {0.71f, 0.537f, 0, 1};
    c.error = {0.863f, 0.196f, 0.184f, 1};
    c.info = {0.149f, 0.545f, 0.824f, 1};
    return t;
}

// Panel and popup share one colour, and button_bg equals border, so an idle button's fill matches
// its surrounding border colour.
Theme nord() {
    return from_dark_scheme({
        {0.18f, 0.204f, 0.251f, 1},
        {0.231f, 0.259f, 0.322f, 1},
        {0.231f, 0.259f, 0.322f, 1},
        {0.847f, 0.871f, 0.914f, 1},
        {0.698f, 0.741f, 0.8f, 1},
        {0.263f, 0.298f, 0.369f, 1},
        {0.298f, 0.337f, 0.416f, 1},
        {0.533f, 0.753f, 0.816f, 1},
        {0.561f, 0.737f, 0.733f, 1},
        {0.263f, 0.298f, 0.369f, 1},
        {0.639f, 0.745f, 0.549f, 1},
        {0.922f, 0.796f, 0.545f, 1},
        {0.749f, 0.38f, 0.416f, 1},
        {0.506f, 0.631f, 0.757f, 1},
    });
}

// The popup lies between window and panel in brightness (red 0.157, 0.2, 0.267), and button_bg
// equals panel_bg.
Theme dracula() {
    return from_dark_scheme({
        {0.157f, 0.165f, 0.212f, 1},
        {0.267f, 0.278f, 0.353f, 1},
        {0.2f, 0.208f, 0.263f, 1},
        {0.973f, 0.973f, 0.949f, 1},
        {0.6f, 0.62f, 0.72f, 1},
        {0.267f, 0.278f, 0.353f, 1},
        {0.329f, 0.345f, 0.435f, 1},
        {0.741f, 0.576f, 0.976f, 1},
        {0.8f, 0.667f, 0.984f, 1},
        {0.384f, 0.447f, 0.643f, 1},
        {0.314f, 0.98f, 0.482f, 1},
        {1, 0.722f, 0.424f, 1},
        {1, 0.333f, 0.333f, 1},
        {0.545f, 0.914f, 0.992f, 1},
    });
}

Theme monokai() {
    return from_dark_scheme({
        {0.153f, 0.157f, 0.133f, 1},
        {0.231f, 0.231f, 0.184f, 1},
        {0.2f, 0.2f, 0.165f, 1},
        {0.973f, 0.973f, 0.949f, 1},
        {0.663f, 0.651f, 0.561f, 1},
        {0.286f, 0.282f, 0.243f, 1},
        {0.369f, 0.365f, 0.31f, 1},
        {0.4f, 0.851f, 0.937f, 1},
        {0.545f, 0.898f, 0.961f, 1},
        {0.459f, 0.443f, 0.369f, 1},
        {0.651f, 0.886f, 0.18f, 1},
        {0.992f, 0.592f, 0.122f, 1},
        {0.976f, 0.149f, 0.447f, 1},
        {0.682f, 0.506f, 1, 1},
    });
}

// As in nord, button_bg and border hold the same value; edit both rows to keep them matched.
Theme gruvbox_dark() {
    return from_dark_scheme({
        {0.157f, 0.157f, 0.157f, 1},
        {0.235f, 0.22f, 0.212f, 1},
        {0.196f, 0.188f, 0.184f, 1},
        {0.922f, 0.859f, 0.698f, 1},
        {0.659f, 0.6f, 0.518f, 1},
        {0.314f, 0.29f, 0.275f, 1},
        {0.4f, 0.361f, 0.329f, 1},
        {0.843f, 0.6f, 0.129f, 1},
        {0.98f, 0.741f, 0.184f, 1},
        {0.314f, 0.29f, 0.275f, 1},
        {0.596f, 0.592f, 0.102f, 1},
        {0.996f, 0.502f, 0.098f, 1},
        {0.984f, 0.286f, 0.204f, 1},
        {0.514f, 0.647f, 0.596f, 1},
    });
}

// Popups are darker than the window here (red 0.129 against 0.157), while panels are lighter.
Theme one_dark() {
    return from_dark_scheme({
        {0.157f, 0.173f, 0.204f, 1},
        {0.2f, 0.22f, 0.255f, 1},
        {0.129f, 0.145f, 0.169f, 1},
        {0.671f, 0.698f, 0.753f, 1},
        {0.51f, 0.537f, 0.592f, 1},
        {0.243f, 0.267f, 0.318f, 1},
        {0.298f, 0.325f, 0.384f, 1},
        {0.38f, 0.608f, 0.839f, 1},
        {0.38f, 0.686f, 0.937f, 1},
        {0.376f, 0.404f, 0.459f, 1},
        {0.596f, 0.765f, 0.475f, 1},
        {0.898f, 0.753f, 0.482f, 1},
        {0.878f, 0.424f, 0.459f, 1},
        {0.337f, 0.714f, 0.761f, 1},
    });
}

Theme github_dark() {
    return from_dark_scheme({
        {0.055f, 0.067f, 0.09f, 1},
        {0.09f, 0.11f, 0.141f, 1},
        {0.086f, 0.106f, 0.133f, 1},
        {0.769f, 0.796f, 0.831f, 1},
        {0.545f, 0.58f, 0.62f, 1},
        {0.129f, 0.149f, 0.176f, 1},
        {0.188f, 0.212f, 0.239f, 1},
        {0.345f, 0.588f, 0.922f, 1},
        {0.475f, 0.69f, 1, 1},
        {0.188f, 0.22f, 0.263f, 1},
        {0.247f, 0.725f, 0.314f, 1},
        {0.824f, 0.6f, 0.133f, 1},
        {0.973f, 0.318f, 0.286f, 1},
        {0.345f, 0.651f, 1, 1},
    });
}

// Reverses the usual step between window and panel: the panel is darker (red 0.094 against 0.118).
// Popup and button_bg are equal.
Theme catppuccin_mocha() {
    return from_dark_scheme({
        {0.118f, 0.118f, 0.18f, 1},
        {0.094f, 0.094f, 0.149f, 1},
        {0.192f, 0.196f, 0.267f, 1},
        {0.804f, 0.839f, 0.957f, 1},
        {0.651f, 0.678f, 0.784f, 1},
        {0.192f, 0.196f, 0.267f, 1},
        {0.271f, 0.278f, 0.353f, 1},
        {0.796f, 0.651f, 0.969f, 1},
        {0.706f, 0.745f, 0.996f, 1},
        {0.267f, 0.275f, 0.353f, 1},
        {0.651f, 0.89f, 0.631f, 1},
        {0.976f, 0.886f, 0.686f, 1},
        {0.953f, 0.545f, 0.659f, 1},
        {0.537f, 0.706f, 0.98f, 1},
    });
}

// Uses the same accent, success, warning, error and info values as solarized_dark, so a change to
// one of these usually belongs in both. Border equals text_disabled, which also makes the
// separator match the active scrollbar thumb.
Theme solarized_light() {
    return from_light_scheme({
        {0.992f, 0.965f, 0.89f, 1},
        {0.933f, 0.91f, 0.835f, 1},
        {0.992f, 0.965f, 0.89f, 1},
        {0.345f, 0.431f, 0.459f, 1},
        {0.396f, 0.482f, 0.514f, 1},
        {0.576f, 0.631f, 0.631f, 1},
        {0.902f, 0.878f, 0.8f, 1},
        {0.871f, 0.847f, 0.769f, 1},
        {0.839f, 0.816f, 0.737f, 1},
        {0.149f, 0.545f, 0.824f, 1},
        {0.247f, 0.6f, 0.863f, 1},
        {0.118f, 0.447f, 0.69f, 1},
        {0.992f, 0.965f, 0.89f, 1},
        {0.576f, 0.631f, 0.631f, 1},
        {0.522f, 0.6f, 0, 1},
        {0.71f, 0.537f, 0, 1},
        {0.863f, 0.196f, 0.184f, 1},
        {0.149f, 0.545f, 0.824f, 1},
    });
}

// Window, popup and input are all pure white. The scrollbar's contrast comes from two nearby rows,
// panel_bg for the background and button_hover for the thumb (red 0.953 and 0.937), so small edits
// to either are noticeable there.
Theme github_light() {
    return from_light_scheme({
        {1, 1, 1, 1},
        {0.953f, 0.957f, 0.965f, 1},
        {1, 1, 1, 1},
        {0.145f, 0.161f, 0.188f, 1},
        {0.341f, 0.376f, 0.416f, 1},
        {0.549f, 0.584f, 0.624f, 1},
        {0.965f, 0.973f, 0.98f, 1},
        {0.937f, 0.945f, 0.953f, 1},
        {0.918f, 0.933f, 0.949f, 1},
        {0.031f, 0.404f, 0.847f, 1},
        {0.039f, 0.459f, 0.902f, 1},
        {0.02f, 0.314f, 0.682f, 1},
        {1, 1, 1, 1},
        {0.843f, 0.863f, 0.89f, 1},
        {0.102f, 0.498f, 0.216f, 1},
        {0.604f, 0.404f, 0, 1},
        {0.812f, 0.133f, 0.18f, 1},
        {0.031f, 0.404f, 0.847f, 1},
    });
}

// Unlike the other presets built by from_light_scheme, info matches neither accent nor
// accent_hover: it is blue while the accent is purple. Inputs are lighter than the window.
Theme catppuccin_latte() {
    return from_light_scheme({
        {0.937f, 0.929f, 0.961f, 1},
        {0.902f, 0.898f, 0.933f, 1},
        {0.937f, 0.929f, 0.961f, 1},
        {0.302f, 0.302f, 0.404f, 1},
        {0.424f, 0.435f, 0.522f, 1},
        {0.612f, 0.627f, 0.69f, 1},
        {0.8f, 0.816f, 0.855f, 1},
        {0.737f, 0.753f, 0.8f, 1},
        {0.675f, 0.69f, 0.745f, 1},
        {0.533f, 0.329f, 0.843f, 1},
        {0.62f, 0.42f, 0.9f, 1},
        {0.45f, 0.27f, 0.75f, 1},
        {0.988f, 0.988f, 0.996f, 1},
        {0.737f, 0.745f, 0.812f, 1},
        {0.251f, 0.627f, 0.169f, 1},
        {0.875f, 0.557f, 0.114f, 1},
        {0.824f, 0.059f, 0.224f, 1},
        {0.118f, 0.4f, 0.961f, 1},
    });
}

// Here info repeats accent_hover rather than accent, and the popup lies between window and panel
// in brightness (red 0.984, 0.949, 0.922).
Theme gruvbox_light() {
    return from_light_scheme({
        {0.984f, 0.945f, 0.835f, 1},
        {0.922f, 0.859f, 0.698f, 1},
        {0.949f, 0.898f, 0.737f, 1},
        {0.235f, 0.22f, 0.212f, 1},
        {0.4f, 0.361f, 0.329f, 1},
        {0.573f, 0.514f, 0.455f, 1},
        {0.835f, 0.769f, 0.631f, 1},
        {0.741f, 0.682f, 0.576f, 1},
        {0.659f, 0.6f, 0.518f, 1},
        {0.035f, 0.38f, 0.443f, 1},
        {0.027f, 0.4f, 0.471f, 1},
        {0.027f, 0.29f, 0.353f, 1},
        {0.992f, 0.969f, 0.894f, 1},
        {0.839f, 0.773f, 0.604f, 1},
        {0.475f, 0.455f, 0.055f, 1},
        {0.71f, 0.463f, 0.078f, 1},
        {0.616f, 0, 0.024f, 1},
        {0.027f, 0.4f, 0.471f, 1},
    });
}

}  // namespace zentra::themes
