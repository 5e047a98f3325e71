// C++ wrappers of the runtime's C structures: they zero-initialise, copy and free their strings.
#ifndef CEF_INCLUDE_INTERNAL_CEF_TYPES_WRAPPERS_H_
#define CEF_INCLUDE_INTERNAL_CEF_TYPES_WRAPPERS_H_

#include <cstring>

#include "include/internal/cef_string.h"
#include "include/internal/cef_types.h"

// Wraps a C structure whose traits say how to initialise, clear and copy it.
template <class traits>
class CefStructBase : public traits::struct_type {
public:
    // Republishes the C type under the name the traits use, so that code holding just the wrapper
    // can name the structure underneath.
    typedef typename traits::struct_type struct_type;

    // attached_to_ starts as NULL, meaning the object owns its strings; Init then zeroes the C
    // part and applies the defaults of the traits.
    CefStructBase() : attached_to_(NULL) { Init(); }
    // The virtual destructor puts a vtable pointer into the object, so its bytes are not laid out
    // like struct_type. That is why the memset and memcpy calls in this class go through a cast to
    // struct_type* and use sizeof(struct_type): working on the whole object would overwrite the
    // vtable pointer and attached_to_.
    virtual ~CefStructBase() {
        // Only clear this object's data if it isn't currently attached to a structure.
        if (!attached_to_) Clear(this);
    }
    // Init has to come before the assignment. The traits' set passes the target's strings to
    // cef_string_set, which must find empty strings there and not leftover memory, and set need
    // not cover each field: size, for example, keeps the value init wrote.
    CefStructBase(const CefStructBase& r) : attached_to_(NULL) {
        Init();
        *this = r;
    }
    // Copies from a bare C structure in the same way. The strings are copied, so r stays the owner
    // of its own and the two can be cleared independently.
    CefStructBase(const struct_type& r) : attached_to_(NULL) {
        Init();
        *this = r;
    }

    // Clears this object's values.
    void Reset() {
        Clear(this);
        // Clear alone would leave the plain fields as they were. Init zeroes them, restores the
        // traits' defaults and drops an attachment, so the object ends up like a newly built one.
        Init();
    }

    // Takes over the values of source without copying; source must not be cleared by anybody else.
    void AttachTo(struct_type& source) {
        // The object's own strings are freed before the copy overwrites the pointers to them.
        // While it is attached they belong to another structure, so they are left alone.
        if (!attached_to_) Clear(this);
        memcpy(static_cast<struct_type*>(this), &source, sizeof(struct_type));
        // Remembering source makes the destructor skip Clear. The same string pointers now stand
        // in both structures, and clearing both would free the buffers twice.
        attached_to_ = &source;
    }
    // Hands this object's values over to target.
    void DetachTo(struct_type& target) {
        // A target other than the attached structure may hold strings of its own, which are
        // released before they are overwritten. The attached structure can hold the same pointers
        // as this object, so clearing it would free the strings about to be handed back.
        if (attached_to_ != &target) Clear(&target);
        memcpy(&target, static_cast<struct_type*>(this), sizeof(struct_type));
        attached_to_ = NULL;
        // Zeroes the fields without freeing anything: target owns the strings now, and keeping the
        // pointers would make the destructor free them a second time.
        Init();
    }

    // The traits take the source first and the target second. The copy flag goes on to
    // cef_string_set; traits without strings of their own ignore it.
    void Set(const struct_type& source, bool copy) { traits::set(&source, this, copy); }

    // Forwards to the overload below. Without this one the compiler's own copy assignment would
    // run, duplicating the raw string pointers and attached_to_ instead of copying the strings.
    CefStructBase& operator=(const CefStructBase& s) { return operator=(static_cast<const struct_type&>(s)); }
    CefStructBase& operator=(const struct_type& s) {
        // Assigning a structure to itself does nothing; otherwise its strings would be set from
        // their own buffers.
        if (static_cast<const struct_type*>(this) != &s) Set(s, true);
        return *this;
    }

protected:
    // Frees nothing, so it belongs on a new object, after Clear, or after the strings were handed
    // over as in DetachTo. Anywhere else the strings held so far would leak.
    void Init() {
        memset(static_cast<struct_type*>(this), 0, sizeof(struct_type));
        attached_to_ = NULL;
        // Runs after the memset, so init has to write just the values that differ from zero, such
        // as size or the visible bars of a pop-up.
        traits::init(this);
    }
    // Static because it also serves structures that are not wrappers, such as the target of
    // DetachTo.
    static void Clear(struct_type* s) { traits::clear(s); }

    // NULL while this object owns its strings; otherwise the structure given to AttachTo, which
    // still owns them.
    struct_type* attached_to_;
};

// Plain value structures (no strings).
template <class T>
struct CefPlainTraits {
    typedef T struct_type;
    static inline void init(struct_type*) {}
    static inline void clear(struct_type*) {}
    // Member-wise assignment is enough for a structure without strings, so the copy flag makes no
    // difference here.
    static inline void set(const struct_type* src, struct_type* target, bool) { *target = *src; }
};

// The value classes from here to CefCursorInfo free nothing, so they derive straight from the C
// structure and need no traits. Their default constructors value-initialise the base, which zeroes
// its members.
class CefPoint : public cef_point_t {
public:
    CefPoint() : cef_point_t() {}
    CefPoint(const cef_point_t& r) : cef_point_t(r) {}
    CefPoint(int x, int y) : cef_point_t() { Set(x, y); }
    // Empty takes both coordinates being zero or less: (-3, 0) is empty, (0, 5) is not. CefRect
    // and CefSize differ, as one side without extent is enough there.
    bool IsEmpty() const { return x <= 0 && y <= 0; }
    void Set(int x_val, int y_val) {
        x = x_val;
        y = y_val;
    }
};
inline bool operator==(const CefPoint& a, const CefPoint& b) { return a.x == b.x && a.y == b.y; }
inline bool operator!=(const CefPoint& a, const CefPoint& b) { return !(a == b); }

class CefRect : public cef_rect_t {
public:
    CefRect() : cef_rect_t() {}
    CefRect(const cef_rect_t& r) : cef_rect_t(r) {}
    CefRect(int x, int y, int width, int height) : cef_rect_t() { Set(x, y, width, height); }
    // One side without extent is enough: 10 by 0 is empty, and so is a negative width.
    bool IsEmpty() const { return width <= 0 || height <= 0; }
    void Set(int x_val, int y_val, int width_val, int height_val) {
        x = x_val;
        y = y_val;
        width = width_val;
        height = height_val;
    }
    bool Contains(int point_x, int point_y) const {
        // The left and top edges belong to the rectangle, the right and bottom edges do not. With
        // x = 10 and width = 5 the columns 10 to 14 are inside and 15 is outside, so adjoining
        // rectangles share no point and an empty one contains none.
        return point_x >= x && point_x < x + width && point_y >= y && point_y < y + height;
    }
    bool Contains(const CefPoint& point) const { return Contains(point.x, point.y); }
};
// Compares the raw numbers, so two empty rectangles with different positions or sizes are not
// equal.
inline bool operator==(const CefRect& a, const CefRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
inline bool operator!=(const CefRect& a, const CefRect& b) { return !(a == b); }

class CefSize : public cef_size_t {
public:
    CefSize() : cef_size_t() {}
    CefSize(const cef_size_t& r) : cef_size_t(r) {}
    CefSize(int width, int height) : cef_size_t() { Set(width, height); }
    // The same rule as for CefRect: a size of 0 by 20 is empty.
    bool IsEmpty() const { return width <= 0 || height <= 0; }
    void Set(int width_val, int height_val) {
        width = width_val;
        height = height_val;
    }
};
inline bool operator==(const CefSize& a, const CefSize& b) { return a.width == b.width && a.height == b.height; }
inline bool operator!=(const CefSize& a, const CefSize& b) { return !(a == b); }

class CefDraggableRegion : public cef_draggable_region_t {
public:
    CefDraggableRegion() : cef_draggable_region_t() {}
    CefDraggableRegion(const cef_draggable_region_t& r) : cef_draggable_region_t(r) {}
    CefDraggableRegion(const cef_rect_t& bounds, bool draggable) : cef_draggable_region_t() { Set(bounds, draggable); }
    void Set(const cef_rect_t& bounds_val, bool draggable_val) {
        bounds = bounds_val;
        draggable = draggable_val;
    }
};

class CefScreenInfo : public cef_screen_info_t {
public:
    // Starts zeroed, so a caller that fills in just the scale and the depths, as SendViewSize
    // does, passes on two empty rectangles.
    CefScreenInfo() : cef_screen_info_t() {}
    CefScreenInfo(const cef_screen_info_t& r) : cef_screen_info_t(r) {}
    CefScreenInfo(float device_scale_factor, int depth, int depth_per_component, bool is_monochrome,
                  const cef_rect_t& rect, const cef_rect_t& available_rect)
        : cef_screen_info_t() {
        Set(device_scale_factor, depth, depth_per_component, is_monochrome, rect, available_rect);
    }
    void Set(float device_scale_factor_val, int depth_val, int depth_per_component_val, bool is_monochrome_val,
             const cef_rect_t& rect_val, const cef_rect_t& available_rect_val) {
        device_scale_factor = device_scale_factor_val;
        depth = depth_val;
        depth_per_component = depth_per_component_val;
        is_monochrome = is_monochrome_val;
        rect = rect_val;
        available_rect = available_rect_val;
    }
};

class CefKeyEvent : public cef_key_event_t {
public:
    // Zeroed, so modifiers starts without flags and callers can add them one at a time with |=, as
    // WndProc does.
    CefKeyEvent() : cef_key_event_t() {}
    CefKeyEvent(const cef_key_event_t& r) : cef_key_event_t(r) {}
};

class CefMouseEvent : public cef_mouse_event_t {
public:
    // Zeroed for the same reason: a caller that sets only the position sends an event without
    // modifiers.
    CefMouseEvent() : cef_mouse_event_t() {}
    CefMouseEvent(const cef_mouse_event_t& r) : cef_mouse_event_t(r) {}
};

class CefCursorInfo : public cef_cursor_info_t {
public:
    // A zeroed value accompanies the standard cursors that OnRendererMessage reports; it carries
    // no custom image.
    CefCursorInfo() : cef_cursor_info_t() {}
    CefCursorInfo(const cef_cursor_info_t& r) : cef_cursor_info_t(r) {}
};

struct CefPopupFeaturesTraits {
    typedef cef_popup_features_t struct_type;
    static inline void init(struct_type* s) {
        // A pop-up has its bars and can be resized unless the page says otherwise. The remaining
        // fields stay zero from Init, so no position or size counts as given.
        s->menuBarVisible = true;
        s->statusBarVisible = true;
        s->toolBarVisible = true;
        s->locationBarVisible = true;
        s->scrollbarsVisible = true;
        s->resizable = true;
    }
    // Drops the pointer without freeing it, since the list is not owned by this structure.
    static inline void clear(struct_type* s) { s->additionalFeatures = NULL; }
    // Plain assignment copies the flags and numbers in one go; the list pointer is then removed so
    // that a copy cannot outlive what it points to.
    static inline void set(const struct_type* src, struct_type* target, bool) {
        *target = *src;
        target->additionalFeatures = NULL;  // the list belongs to its creator
    }
};
typedef CefStructBase<CefPopupFeaturesTraits> CefPopupFeatures;

struct CefSettingsTraits {
    typedef cef_settings_t struct_type;
    // Records the size of the structure. set leaves this field out, so a target keeps the size of
    // its own layout whatever the source says.
    static inline void init(struct_type* s) { s->size = sizeof(struct_type); }
    // Each string member needs a line here, or its buffer leaks when the wrapper is destroyed or
    // reset.
    static inline void clear(struct_type* s) {
        cef_string_clear(&s->browser_subprocess_path);
        cef_string_clear(&s->cache_path);
        cef_string_clear(&s->user_data_path);
        cef_string_clear(&s->user_agent);
        cef_string_clear(&s->product_version);
        cef_string_clear(&s->locale);
        cef_string_clear(&s->log_file);
        cef_string_clear(&s->javascript_flags);
        cef_string_clear(&s->resources_dir_path);
        cef_string_clear(&s->locales_dir_path);
        cef_string_clear(&s->accept_language_list);
    }
    // Goes field by field, because assigning the whole structure would copy string pointers and
    // leave two owners for one buffer. A field added to cef_settings_t has to be added here too,
    // or copies silently lose it; a string also needs its line in clear.
    static inline void set(const struct_type* src, struct_type* target, bool copy) {
        target->single_process = src->single_process;
        target->no_sandbox = src->no_sandbox;
        cef_string_set(src->browser_subprocess_path.str, src->browser_subprocess_path.length,
                       &target->browser_subprocess_path, copy);
        target->multi_threaded_message_loop = src->multi_threaded_message_loop;
        target->windowless_rendering_enabled = src->windowless_rendering_enabled;
        target->command_line_args_disabled = src->command_line_args_disabled;
        cef_string_set(src->cache_path.str, src->cache_path.length, &target->cache_path, copy);
        cef_string_set(src->user_data_path.str, src->user_data_path.length, &target->user_data_path, copy);
        target->persist_session_cookies = src->persist_session_cookies;
        target->persist_user_preferences = src->persist_user_preferences;
        cef_string_set(src->user_agent.str, src->user_agent.length, &target->user_agent, copy);
        cef_string_set(src->product_version.str, src->product_version.length, &target->product_version, copy);
        cef_string_set(src->locale.str, src->locale.length, &target->locale, copy);
        cef_string_set(src->log_file.str, src->log_file.length, &target->log_file, copy);
        target->log_severity = src->log_severity;
        cef_string_set(src->javascript_flags.str, src->javascript_flags.length, &target->javascript_flags, copy);
        cef_string_set(src->resources_dir_path.str, src->resources_dir_path.length, &target->resources_dir_path, copy);
        cef_string_set(src->locales_dir_path.str, src->locales_dir_path.length, &target->locales_dir_path, copy);
        target->pack_loading_disabled = src->pack_loading_disabled;
        target->remote_debugging_port = src->remote_debugging_port;
        target->uncaught_exception_stack_size = src->uncaught_exception_stack_size;
        target->context_safety_implementation = src->context_safety_implementation;
        target->ignore_certificate_errors = src->ignore_certificate_errors;
        target->background_color = src->background_color;
        cef_string_set(src->accept_language_list.str, src->accept_language_list.length, &target->accept_language_list,
                       copy);
    }
};
typedef CefStructBase<CefSettingsTraits> CefSettings;

struct CefRequestContextSettingsTraits {
    typedef cef_request_context_settings_t struct_type;
    static inline void init(struct_type* s) { s->size = sizeof(struct_type); }
    static inline void clear(struct_type* s) {
        cef_string_clear(&s->cache_path);
        cef_string_clear(&s->accept_language_list);
    }
    // Follows the same pattern as CefSettingsTraits: strings through cef_string_set, plain fields
    // by assignment, size left to init.
    static inline void set(const struct_type* src, struct_type* target, bool copy) {
        cef_string_set(src->cache_path.str, src->cache_path.length, &target->cache_path, copy);
        target->persist_session_cookies = src->persist_session_cookies;
        target->persist_user_preferences = src->persist_user_preferences;
        target->ignore_certificate_errors = src->ignore_certificate_errors;
        cef_string_set(src->accept_language_list.str, src->accept_language_list.length, &target->accept_language_list,
                       copy);
    }
};
typedef CefStructBase<CefRequestContextSettingsTraits> CefRequestContextSettings;

struct CefBrowserSettingsTraits {
    typedef cef_browser_settings_t struct_type;
    // With size set and the rest zero, an untouched CefBrowserSettings leaves its choices at the
    // zero value of each field.
    static inline void init(struct_type* s) { s->size = sizeof(struct_type); }
    static inline void clear(struct_type* s) {
        cef_string_clear(&s->standard_font_family);
        cef_string_clear(&s->fixed_font_family);
        cef_string_clear(&s->serif_font_family);
        cef_string_clear(&s->sans_serif_font_family);
        cef_string_clear(&s->cursive_font_family);
        cef_string_clear(&s->fantasy_font_family);
        cef_string_clear(&s->default_encoding);
        cef_string_clear(&s->accept_language_list);
    }
    // Runs whenever settings are copied, for instance when a pop-up starts from its opener's
    // settings in RequestPopup. A field left out here would fall back to zero in the new browser.
    static inline void set(const struct_type* src, struct_type* target, bool copy) {
        target->windowless_frame_rate = src->windowless_frame_rate;
        cef_string_set(src->standard_font_family.str, src->standard_font_family.length, &target->standard_font_family,
                       copy);
        cef_string_set(src->fixed_font_family.str, src->fixed_font_family.length, &target->fixed_font_family, copy);
        cef_string_set(src->serif_font_family.str, src->serif_font_family.length, &target->serif_font_family, copy);
        cef_string_set(src->sans_serif_font_family.str, src->sans_serif_font_family.length,
                       &target->sans_serif_font_family, copy);
        cef_string_set(src->cursive_font_family.str, src->cursive_font_family.length, &target->cursive_font_family,
                       copy);
        cef_string_set(src->fantasy_font_family.str, src->fantasy_font_family.length, &target->fantasy_font_family,
                       copy);
        target->default_font_size = src->default_font_size;
        target->default_fixed_font_size = src->default_fixed_font_size;
        target->minimum_font_size = src->minimum_font_size;
        target->minimum_logical_font_size = src->minimum_logical_font_size;
        cef_string_set(src->default_encoding.str, src->default_encoding.length, &target->default_encoding, copy);
        target->remote_fonts = src->remote_fonts;
        target->javascript = src->javascript;
        target->javascript_open_windows = src->javascript_open_windows;
        target->javascript_close_windows = src->javascript_close_windows;
        target->javascript_access_clipboard = src->javascript_access_clipboard;
        target->javascript_dom_paste = src->javascript_dom_paste;
        target->caret_browsing = src->caret_browsing;
        target->plugins = src->plugins;
        target->universal_access_from_file_urls = src->universal_access_from_file_urls;
        target->file_access_from_file_urls = src->file_access_from_file_urls;
        target->web_security = src->web_security;
        target->image_loading = src->image_loading;
        target->image_shrink_standalone_to_fit = src->image_shrink_standalone_to_fit;
        target->text_area_resize = src->text_area_resize;
        target->tab_to_links = src->tab_to_links;
        target->local_storage = src->local_storage;
        target->databases = src->databases;
        target->application_cache = src->application_cache;
        target->webgl = src->webgl;
        target->background_color = src->background_color;
        cef_string_set(src->accept_language_list.str, src->accept_language_list.length, &target->accept_language_list,
                       copy);
    }
};
typedef CefStructBase<CefBrowserSettingsTraits> CefBrowserSettings;

// A point in time (UTC).
class CefTime : public cef_time_t {
public:
    CefTime() : cef_time_t() {}
    CefTime(const cef_time_t& r) : cef_time_t(r) {}
    // Explicit, so that a bare number is not taken for a time by accident.
    explicit CefTime(time_t r) : cef_time_t() { SetTimeT(r); }
    void SetTimeT(time_t r) { cef_time_from_timet(r, this); }
    time_t GetTimeT() const {
        // The result of the conversion is not looked at; starting from 0 keeps the returned value
        // from being indeterminate if nothing is written.
        time_t time = 0;
        cef_time_to_timet(this, &time);
        return time;
    }
    void Now() { cef_time_now(this); }
};

struct CefCookieTraits {
    typedef cef_cookie_t struct_type;
    // There is no size field and no default other than zero, so the memset in Init does the whole
    // job.
    static inline void init(struct_type*) {}
    static inline void clear(struct_type* s) {
        cef_string_clear(&s->name);
        cef_string_clear(&s->value);
        cef_string_clear(&s->domain);
        cef_string_clear(&s->path);
    }
    // The four strings are copied and the times are plain values. expires is copied even when
    // has_expires is 0, so readers should look at has_expires first.
    static inline void set(const struct_type* src, struct_type* target, bool copy) {
        cef_string_set(src->name.str, src->name.length, &target->name, copy);
        cef_string_set(src->value.str, src->value.length, &target->value, copy);
        cef_string_set(src->domain.str, src->domain.length, &target->domain, copy);
        cef_string_set(src->path.str, src->path.length, &target->path, copy);
        target->secure = src->secure;
        target->httponly = src->httponly;
        target->creation = src->creation;
        target->last_access = src->last_access;
        target->has_expires = src->has_expires;
        target->expires = src->expires;
    }
};
typedef CefStructBase<CefCookieTraits> CefCookie;

struct CefPdfPrintSettingsTraits {
    typedef cef_pdf_print_settings_t struct_type;
    // As with cookies, zero is the default for each field, so nothing is left to write.
    static inline void init(struct_type*) {}
    static inline void clear(struct_type* s) {
        cef_string_clear(&s->header_footer_title);
        cef_string_clear(&s->header_footer_url);
    }
    // The two header and footer strings are the members that own memory; the rest are plain values
    // assigned one by one.
    static inline void set(const struct_type* src, struct_type* target, bool copy) {
        cef_string_set(src->header_footer_title.str, src->header_footer_title.length, &target->header_footer_title,
                       copy);
        cef_string_set(src->header_footer_url.str, src->header_footer_url.length, &target->header_footer_url, copy);
        target->page_width = src->page_width;
        target->page_height = src->page_height;
        target->margin_top = src->margin_top;
        target->margin_right = src->margin_right;
        target->margin_bottom = src->margin_bottom;
        target->margin_left = src->margin_left;
        target->margin_type = src->margin_type;
        target->header_footer_enabled = src->header_footer_enabled;
        target->selection_only = src->selection_only;
        target->landscape = src->landscape;
        target->backgrounds_enabled = src->backgrounds_enabled;
    }
};
typedef CefStructBase<CefPdfPrintSettingsTraits> CefPdfPrintSettings;

#endif  // CEF_INCLUDE_INTERNAL_CEF_TYPES_WRAPPERS_H_
