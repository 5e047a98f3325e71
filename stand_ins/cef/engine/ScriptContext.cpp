#include "ScriptContext.h"

#include <duktape.h>

#include <cstdio>
#include <cstdlib>

#include "Dom.h"
#include "DomSelector.h"
#include "PageUrl.h"
#include "TextCodec.h"

namespace cef_engine {
namespace {

// The stash keys of the heap.
const char kStashRefs[] = "refs";
const char kStashNodes[] = "nodes";
const char kStashRuntime[] = "runtime";
const char kStashProtos[] = "protos";
// Hidden property of a node wrapper: the node's serial number.
const char kNodeSerial[] =
    "\xFF"
    "nodeSerial";

thread_local std::vector<ScriptContext*> g_running;

// The page-facing half of the window object, written in JavaScript: events, timers, console,
// selection and location. `native` holds the C functions it needs; it returns the functions that the
// engine calls.
const char kPrelude[] = R"JS((function (native, global) {
var LISTENERS = Symbol('listeners');
function hide(obj, name, value) {
  Object.defineProperty(obj, name, { value: value, writable: true, configurable: true, enumerable: false });
}
function Event(type, init) {
  this.type = String(type);
  this.bubbles = !!(init && init.bubbles);
  this.cancelable = !!(init && init.cancelable);
  this.defaultPrevented = false;
  this.target = null;
  this.currentTarget = null;
  this.eventPhase = 0;
  this.timeStamp = Date.now();
  hide(this, '_stop', false);
  hide(this, '_stopNow', false);
}
Event.prototype.preventDefault = function () { if (this.cancelable) this.defaultPrevented = true; };
Event.prototype.stopPropagation = function () { this._stop = true; };
Event.prototype.stopImmediatePropagation = function () { this._stop = true; this._stopNow = true; };
function CustomEvent(type, init) { Event.call(this, type, init); this.detail = init && init.detail !== undefined ? init.detail : null; }
CustomEvent.prototype = Object.create(Event.prototype);
CustomEvent.prototype.constructor = CustomEvent;
hide(global, 'Event', Event);
hide(global, 'CustomEvent', CustomEvent);

function addEventListener(type, fn) {
  if (typeof fn !== 'function' && !(fn && typeof fn.handleEvent === 'function')) return;
  var target = (this === undefined || this === null) ? global : this;
  if (!Object.prototype.hasOwnProperty.call(target, LISTENERS)) hide(target, LISTENERS, {});
  var table = target[LISTENERS];
  var list = table[type] || (table[type] = []);
  for (var i = 0; i < list.length; i++) if (list[i] === fn) return;
  list.push(fn);
}
function removeEventListener(type, fn) {
  var target = (this === undefined || this === null) ? global : this;
  var table = Object.prototype.hasOwnProperty.call(target, LISTENERS) ? target[LISTENERS] : null;
  var list = table && table[type];
  if (!list) return;
  for (var i = 0; i < list.length; i++) if (list[i] === fn) { list.splice(i, 1); return; }
}
function invoke(fn, node, event, fromProperty) {
  try {
    var result = typeof fn === 'function' ? fn.call(node, event) : fn.handleEvent(event);
    if (fromProperty && result === false) event.preventDefault();
  } catch (e) {
    native.reportError(e);
  }
}
function attributeHandler(node, type) {
  var code = native.eventAttribute(node, type);
  if (code === undefined) return null;
  try { return new Function('event', code); } catch (e) { native.reportError(e); return null; }
}
function dispatch(path, event) {
  event.target = path[0];
  for (var i = 0; i < path.length; i++) {
    var node = path[i];
    event.currentTarget = node;
    event.eventPhase = i === 0 ? 2 : 3;
    var table = Object.prototype.hasOwnProperty.call(node, LISTENERS) ? node[LISTENERS] : null;
    var list = table && table[event.type];
    if (list) {
      list = list.slice();
      for (var j = 0; j < list.length && !event._stopNow; j++) invoke(list[j], node, event, false);
    }
    var handler = node['on' + event.type];
    if (typeof handler !== 'function') handler = attributeHandler(node, event.type);
    if (typeof handler === 'function') invoke(handler, node, event, true);
    if (event._stop || !event.bubbles) break;
  }
  event.currentTarget = null;
  event.eventPhase = 0;
  return !event.defaultPrevented;
}
function dispatchEvent(event) {
  var target = (this === undefined || this === null) ? global : this;
  return dispatch(native.eventPath(target), event);
}
function fire(target, type, bubbles, cancelable, fields) {
  var event = new Event(type, { bubbles: bubbles, cancelable: cancelable });
  for (var k in fields) event[k] = fields[k];
  return dispatch(native.eventPath(target), event);
}

var timers = {};
var nextTimer = 1;
function addTimer(fn, delay, args, repeat) {
  var id = nextTimer++;
  delay = Number(delay) || 0;
  if (delay < 0) delay = 0;
  timers[id] = { fn: fn, args: args, delay: delay, repeat: repeat };
  native.postTimer(id, delay);
  return id;
}
function runTimer(id) {
  var timer = timers[id];
  if (!timer) return;
  if (timer.repeat) native.postTimer(id, timer.delay); else delete timers[id];
  if (typeof timer.fn === 'function') timer.fn.apply(global, timer.args);
  else (0, eval)(String(timer.fn));
}
hide(global, 'setTimeout', function (fn, delay) { return addTimer(fn, delay, Array.prototype.slice.call(arguments, 2), false); });
hide(global, 'setInterval', function (fn, delay) { return addTimer(fn, delay, Array.prototype.slice.call(arguments, 2), true); });
hide(global, 'clearTimeout', function (id) { delete timers[id]; });
hide(global, 'clearInterval', function (id) { delete timers[id]; });

function logger(level) {
  return function () {
    var parts = [];
    for (var i = 0; i < arguments.length; i++) parts.push(String(arguments[i]));
    native.console(level, parts.join(' '));
  };
}
hide(global, 'console', { log: logger('log'), info: logger('info'), warn: logger('warn'),
                          error: logger('error'), debug: logger('debug') });

var selection = {};
Object.defineProperty(selection, 'rangeCount', { get: function () { return native.hasSelection() ? 1 : 0; } });
Object.defineProperty(selection, 'isCollapsed', { get: function () { return !native.hasSelection(); } });
selection.selectAllChildren = function (node) { native.selectAllChildren(node); };
selection.removeAllRanges = function () { native.selectAllChildren(null); };
selection.empty = selection.removeAllRanges;
selection.toString = function () { return native.selectionText(); };
hide(global, 'getSelection', function () { return selection; });

var location = {};
Object.defineProperty(location, 'href', { get: function () { return native.url(); },
                                          set: function (v) { native.navigate(String(v)); }, enumerable: true });
location.assign = function (v) { native.navigate(String(v)); };
location.replace = location.assign;
location.reload = function () { native.navigate(native.url()); };
location.toString = function () { return native.url(); };
Object.defineProperty(global, 'location', { get: function () { return location; },
                                            set: function (v) { native.navigate(String(v)); }, configurable: true });

hide(global, 'open', function (url, name, features) {
    native.open(url === undefined ? '' : String(url), name === undefined ? '' : String(name),
                features === undefined ? '' : String(features));
    return null;
});
hide(global, 'close', function () { native.close(); });
hide(global, 'alert', function (text) { native.console('log', String(text)); });
hide(global, 'addEventListener', addEventListener);
hide(global, 'removeEventListener', removeEventListener);
hide(global, 'dispatchEvent', dispatchEvent);

return { fire: fire, runTimer: runTimer, addEventListener: addEventListener,
         removeEventListener: removeEventListener, dispatchEvent: dispatchEvent };
}))JS";

ScriptContext* Self(duk_context* ctx) {
    duk_memory_functions functions;
    duk_get_memory_functions(ctx, &functions);
    return static_cast<ScriptContext*>(functions.udata);
}

void FatalHandler(void* udata, const char* message) {
    (void)udata;
    std::fprintf(stderr, "JavaScript engine failure: %s\n", message ? message : "");
    std::abort();
}

std::wstring ArgText(duk_context* ctx, duk_idx_t index) { return ScriptValueToString(ctx, index); }

Node* ThisNode(duk_context* ctx) {
    duk_push_this(ctx);
    Node* node = Self(ctx)->NodeAt(-1);
    duk_pop(ctx);
    return node;
}

Node* ArgNode(duk_context* ctx, duk_idx_t index) { return Self(ctx)->NodeAt(index); }

void PushUtf8(duk_context* ctx, const std::string& text) { PushScriptString(ctx, Utf8ToUtf16(text)); }

// ---- natives of the prelude ----

duk_ret_t NativeReportError(duk_context* ctx) {
    duk_dup(ctx, 0);
    Self(ctx)->ReportErrorOnStack();
    return 0;
}

duk_ret_t NativeEventAttribute(duk_context* ctx) {
    Node* node = ArgNode(ctx, 0);
    std::wstring name = L"on" + AsciiLower(ArgText(ctx, 1));
    ScriptContext* self = Self(ctx);
    if (!node && duk_is_object(ctx, 0)) {
        duk_push_global_object(ctx);
        bool isWindow = duk_strict_equals(ctx, 0, -1) != 0;
        duk_pop(ctx);
        // <body onload=...> and the other window events named on <body> belong to the window.
        static const wchar_t* const kWindowEvents[] = {L"onload",    L"onunload",     L"onbeforeunload", L"onresize",
                                                       L"onscroll",  L"onfocus",      L"onblur",         L"onerror",
                                                       L"onmessage", L"onhashchange", L"onpopstate"};
        bool windowEvent = false;
        for (const wchar_t* e : kWindowEvents) windowEvent = windowEvent || name == e;
        if (isWindow && windowEvent) node = self->environment().document().body();
    }
    if (!node || !node->IsElement() || !node->HasAttribute(name)) return 0;
    PushScriptString(ctx, node->GetAttribute(name));
    return 1;
}

duk_ret_t NativeEventPath(duk_context* ctx) {
    ScriptContext* self = Self(ctx);
    duk_idx_t array = duk_push_array(ctx);
    duk_uarridx_t n = 0;
    Node* node = self->NodeAt(0);
    if (node) {
        bool inDocument = self->environment().document().root()->Contains(node);
        for (Node* n2 = node; n2; n2 = n2->parent()) {
            self->PushNode(n2);
            duk_put_prop_index(ctx, array, n++);
        }
        if (!inDocument) return 1;
    } else if (duk_is_object(ctx, 0)) {
        duk_push_global_object(ctx);
        bool isWindow = duk_strict_equals(ctx, 0, -1) != 0;
        duk_pop(ctx);
        if (!isWindow) {
            duk_dup(ctx, 0);
            duk_put_prop_index(ctx, array, n++);
            return 1;
        }
    }
    duk_push_global_object(ctx);
    duk_put_prop_index(ctx, array, n++);
    return 1;
}

// Host calls from native functions: a C++ exception must not cross the engine's C frames.
template <typename Call>
void Guarded(Call call) {
    try {
        call();
    } catch (...) {
    }
}

duk_ret_t NativePostTimer(duk_context* ctx) {
    ScriptContext* self = Self(ctx);
    int id = duk_get_int(ctx, 0);
    int delay = duk_get_int(ctx, 1);
    std::weak_ptr<ScriptContext> weak = self->shared_from_this();
    Guarded([&] {
        self->environment().PostTimer(
            [weak, id]() {
                if (auto context = weak.lock()) context->RunTimer(id);
            },
            delay);
    });
    return 0;
}

duk_ret_t NativeConsole(duk_context* ctx) {
    std::string level = Utf16ToUtf8(ArgText(ctx, 0));
    std::wstring text = ArgText(ctx, 1);
    Guarded([&] { Self(ctx)->environment().ConsoleMessage(level, text); });
    return 0;
}

duk_ret_t NativeHasSelection(duk_context* ctx) {
    duk_push_boolean(ctx, Self(ctx)->environment().document().HasSelection());
    return 1;
}

duk_ret_t NativeSelectAllChildren(duk_context* ctx) {
    Document& document = Self(ctx)->environment().document();
    Node* node = ArgNode(ctx, 0);
    if (node)
        document.SelectAllChildren(node);
    else
        document.ClearSelection();
    return 0;
}

duk_ret_t NativeSelectionText(duk_context* ctx) {
    PushScriptString(ctx, Self(ctx)->environment().document().SelectionText());
    return 1;
}

duk_ret_t NativeUrl(duk_context* ctx) {
    PushUtf8(ctx, Self(ctx)->environment().url());
    return 1;
}

duk_ret_t NativeNavigate(duk_context* ctx) {
    ScriptEnvironment& environment = Self(ctx)->environment();
    std::string url = ResolveUrl(environment.url(), Utf16ToUtf8(ArgText(ctx, 0)));
    Guarded([&] { environment.Navigate(url); });
    return 0;
}

duk_ret_t NativeOpen(duk_context* ctx) {
    ScriptEnvironment& environment = Self(ctx)->environment();
    std::string url = Utf16ToUtf8(ArgText(ctx, 0));
    std::string target = url.empty() ? std::string("about:blank") : ResolveUrl(environment.url(), url);
    std::wstring name = ArgText(ctx, 1);
    std::wstring features = ArgText(ctx, 2);
    Guarded([&] { environment.OpenWindow(target, name, features); });
    return 0;
}

duk_ret_t NativeClose(duk_context* ctx) {
    ScriptEnvironment& environment = Self(ctx)->environment();
    Guarded([&] { environment.CloseWindow(); });
    return 0;
}

// ---- node wrappers ----

enum NodeProperty {
    kInnerHTML,
    kOuterHTML,
    kInnerText,
    kTextContent,
    kId,
    kClassName,
    kTagName,
    kNodeName,
    kNodeType,
    kParentNode,
    kFirstChild,
    kLastChild,
    kNextSibling,
    kPreviousSibling,
    kChildNodes,
    kChildren,
    kValue,
    kData,
    kStyle,
    kBody,
    kHead,
    kDocumentElement,
    kTitle,
    kActiveElement,
    kReadyState,
    kDocumentUrl,
    kOwnerDocument,
    kCheckedProperty
};

Node* Sibling(Node* node, int step) {
    Node* parent = node->parent();
    if (!parent) return nullptr;
    const auto& siblings = parent->children();
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == node) {
            long j = static_cast<long>(i) + step;
            return (j >= 0 && j < static_cast<long>(siblings.size())) ? siblings[static_cast<size_t>(j)].get()
                                                                      : nullptr;
        }
    }
    return nullptr;
}

duk_ret_t PushChildList(duk_context* ctx, Node* node, bool elementsOnly) {
    ScriptContext* self = Self(ctx);
    duk_idx_t array = duk_push_array(ctx);
    duk_uarridx_t n = 0;
    for (const auto& child : node->children()) {
        if (elementsOnly && !child->IsElement()) continue;
        self->PushNode(child.get());
        duk_put_prop_index(ctx, array, n++);
    }
    return 1;
}

void PushStyleObject(duk_context* ctx, Node* node);

duk_ret_t NodeGetter(duk_context* ctx) {
    Node* node = ThisNode(ctx);
    if (!node) return 0;
    ScriptContext* self = Self(ctx);
    Document& document = self->environment().document();
    switch (duk_get_current_magic(ctx)) {
        case kInnerHTML:
            PushScriptString(ctx, node->InnerMarkup());
            return 1;
        case kOuterHTML:
            PushScriptString(ctx, node->OuterMarkup());
            return 1;
        case kInnerText:
            PushScriptString(ctx, node->InnerText());
            return 1;
        case kTextContent:
            if (node->type() == Node::Type::Document) {
                duk_push_null(ctx);
                return 1;
            }
            PushScriptString(ctx, node->TextContent());
            return 1;
        case kId:
            PushScriptString(ctx, node->GetAttribute(L"id"));
            return 1;
        case kClassName:
            PushScriptString(ctx, node->GetAttribute(L"class"));
            return 1;
        case kTagName:
        case kNodeName: {
            std::wstring name;
            switch (node->type()) {
                case Node::Type::Element:
                    name = node->tag();
                    for (wchar_t& c : name)
                        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
                    break;
                case Node::Type::Text:
                    name = L"#text";
                    break;
                case Node::Type::Comment:
                    name = L"#comment";
                    break;
                case Node::Type::Document:
                    name = L"#document";
                    break;
            }
            PushScriptString(ctx, name);
            return 1;
        }
        case kNodeType: {
            int type = node->type() == Node::Type::Element   ? 1
                       : node->type() == Node::Type::Text    ? 3
                       : node->type() == Node::Type::Comment ? 8
                                                             : 9;
            duk_push_int(ctx, type);
            return 1;
        }
        case kParentNode:
            self->PushNode(node->parent());
            return 1;
        case kFirstChild:
            self->PushNode(node->children().empty() ? nullptr : node->children().front().get());
            return 1;
        case kLastChild:
            self->PushNode(node->children().empty() ? nullptr : node->children().back().get());
            return 1;
        case kNextSibling:
            self->PushNode(Sibling(node, 1));
            return 1;
        case kPreviousSibling:
            self->PushNode(Sibling(node, -1));
            return 1;
        case kChildNodes:
            return PushChildList(ctx, node, false);
        case kChildren:
            return PushChildList(ctx, node, true);
        case kValue:
            PushScriptString(ctx, node->GetAttribute(L"value"));
            return 1;
        case kData:
            PushScriptString(ctx, node->data());
            return 1;
        case kStyle:
            PushStyleObject(ctx, node);
            return 1;
        case kBody:
            self->PushNode(document.body());
            return 1;
        case kHead:
            self->PushNode(document.head());
            return 1;
        case kDocumentElement:
            self->PushNode(document.html());
            return 1;
        case kTitle: {
            auto titles = document.ElementsByTag(L"title");
            PushScriptString(ctx, titles.empty() ? std::wstring() : titles.front()->TextContent());
            return 1;
        }
        case kActiveElement:
            self->PushNode(document.focused() ? document.focused() : document.body());
            return 1;
        case kReadyState:
            duk_push_string(ctx, "complete");
            return 1;
        case kDocumentUrl:
            PushUtf8(ctx, self->environment().url());
            return 1;
        case kOwnerDocument:
            self->PushNode(node->type() == Node::Type::Document ? nullptr : document.root());
            return 1;
        case kCheckedProperty:
            duk_push_boolean(ctx, node->HasAttribute(L"checked"));
            return 1;
    }
    return 0;
}

duk_ret_t NodeSetter(duk_context* ctx) {
    Node* node = ThisNode(ctx);
    if (!node) return 0;
    std::wstring value = ArgText(ctx, 0);
    switch (duk_get_current_magic(ctx)) {
        case kInnerHTML:
            if (node->IsElement()) node->SetInnerMarkup(value);
            break;
        case kInnerText:
            if (node->IsElement()) node->SetInnerText(value);
            break;
        case kTextContent:
            if (node->IsElement()) {
                node->RemoveAllChildren();
                if (!value.empty()) node->AppendChild(node->owner()->CreateText(value));
            } else if (node->type() != Node::Type::Document) {
                node->SetData(value);
            }
            break;
        case kId:
            node->SetAttribute(L"id", value);
            break;
        case kClassName:
            node->SetAttribute(L"class", value);
            break;
        case kValue:
            node->SetAttribute(L"value", value);
            break;
        case kData:
            if (!node->IsElement()) node->SetData(value);
            break;
        case kTitle: {
            auto titles = node->owner()->ElementsByTag(L"title");
            if (!titles.empty()) {
                titles.front()->RemoveAllChildren();
                titles.front()->AppendChild(node->owner()->CreateText(value));
            }
            break;
        }
        case kCheckedProperty:
            if (duk_to_boolean(ctx, 0))
                node->SetAttribute(L"checked", L"");
            else
                node->RemoveAttribute(L"checked");
            break;
        default:
            break;
    }
    return 0;
}

// Style objects: one accessor per supported property, reading and writing the style attribute.
const char* const kStyleProperties[][2] = {
    {"backgroundColor", "background-color"},
    {"background", "background"},
    {"color", "color"},
    {"position", "position"},
    {"left", "left"},
    {"top", "top"},
    {"width", "width"},
    {"height", "height"},
    {"display", "display"},
    {"visibility", "visibility"},
    {"cursor", "cursor"},
    {"zIndex", "z-index"},
    {"fontSize", "font-size"},
    {"border", "border"},
    {"margin", "margin"},
    {"padding", "padding"},
    {"opacity", "opacity"},
    {"right", "right"},
    {"bottom", "bottom"},
    {"overflow", "overflow"},
};
const int kStyleCssText = 1000;

Node* StyleOwner(duk_context* ctx) {
    duk_push_this(ctx);
    duk_get_prop_string(ctx, -1, kNodeSerial);
    uint32_t serial = duk_is_number(ctx, -1) ? duk_get_uint(ctx, -1) : 0;
    duk_pop_2(ctx);
    return Self(ctx)->NodeBySerial(serial).get();
}

duk_ret_t StyleGetter(duk_context* ctx) {
    Node* node = StyleOwner(ctx);
    if (!node) return 0;
    int magic = duk_get_current_magic(ctx);
    if (magic == kStyleCssText) {
        PushScriptString(ctx, node->GetAttribute(L"style"));
    } else {
        PushScriptString(ctx, node->GetStyle(Utf8ToUtf16(kStyleProperties[magic][1])));
    }
    return 1;
}

duk_ret_t StyleSetter(duk_context* ctx) {
    Node* node = StyleOwner(ctx);
    if (!node) return 0;
    int magic = duk_get_current_magic(ctx);
    std::wstring value = duk_is_null_or_undefined(ctx, 0) ? std::wstring() : ArgText(ctx, 0);
    if (magic == kStyleCssText)
        node->SetAttribute(L"style", value);
    else
        node->SetStyle(Utf8ToUtf16(kStyleProperties[magic][1]), value);
    return 0;
}

void DefineAccessor(duk_context* ctx, duk_idx_t object, const char* name, duk_c_function getter, duk_c_function setter,
                    int magic) {
    object = duk_normalize_index(ctx, object);
    duk_push_string(ctx, name);
    duk_push_c_function(ctx, getter, 0);
    duk_set_magic(ctx, -1, magic);
    duk_uint_t flags = DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_SET_CONFIGURABLE | DUK_DEFPROP_SET_ENUMERABLE;
    if (setter) {
        duk_push_c_function(ctx, setter, 1);
        duk_set_magic(ctx, -1, magic);
        flags |= DUK_DEFPROP_HAVE_SETTER;
    }
    duk_def_prop(ctx, object, flags);
}

void PushStyleObject(duk_context* ctx, Node* node) {
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kStashProtos);
    duk_get_prop_string(ctx, -1, "style");
    duk_idx_t proto = duk_normalize_index(ctx, -1);
    duk_push_object(ctx);
    duk_dup(ctx, proto);
    duk_set_prototype(ctx, -2);
    duk_push_uint(ctx, node->serial());
    duk_put_prop_string(ctx, -2, kNodeSerial);
    duk_replace(ctx, -4);
    duk_pop_2(ctx);
}

// ---- node methods ----

duk_ret_t NodeGetAttribute(duk_context* ctx) {
    Node* node = ThisNode(ctx);
    std::wstring name = AsciiLower(ArgText(ctx, 0));
    if (!node || !node->IsElement() || !node->HasAttribute(name)) {
        duk_push_null(ctx);
        return 1;
    }
    PushScriptString(ctx, node->GetAttribute(name));
    return 1;
}

duk_ret_t NodeSetAttribute(duk_context* ctx) {
    Node* node = ThisNode(ctx);
    if (node && node->IsElement()) node->SetAttribute(AsciiLower(ArgText(ctx, 0)), ArgText(ctx, 1));
    return 0;
}

duk_ret_t NodeRemoveAttribute(duk_context* ctx) {
    Node* node = ThisNode(ctx);
    if (node && node->IsElement()) node->RemoveAttribute(AsciiLower(ArgText(ctx, 0)));
    return 0;
}

duk_ret_t NodeHasAttribute(duk_context* ctx) {
    Node* node = ThisNode(ctx);
    duk_push_boolean(ctx, node && node->IsElement() && node->HasAttribute(AsciiLower(ArgText(ctx, 0))));
    return 1;
}

// Runs the scripts that an insertion put into the document, as browsers do.
void NoteInserted(duk_context* ctx, Node* inserted) {
    ScriptEnvironment& environment = Self(ctx)->environment();
    if (!environment.document().root()->Contains(inserted)) return;
    std::vector<std::shared_ptr<Node>> scripts;
    std::vector<Node*> stack{inserted};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->IsElement() && n->tag() == L"script" && !n->script_started()) scripts.push_back(n->shared_from_this());
        for (auto it = n->children().rbegin(); it != n->children().rend(); ++it) stack.push_back(it->get());
    }
    for (const auto& script : scripts) Guarded([&] { environment.ScriptInserted(*script); });
}

duk_ret_t NodeAppendChild(duk_context* ctx) {
    Node* node = ThisNode(ctx);
    Node* child = ArgNode(ctx, 0);
    if (!node || !child || child->Contains(node) || node->IsText()) return DUK_RET_TYPE_ERROR;
    node->AppendChild(child->shared_from_this());
    NoteInserted(ctx, child);
    duk_dup(ctx, 0);
    return 1;
}

duk_ret_t NodeInsertBefore(duk_context* ctx) {
    Node* node = ThisNode(ctx);
    Node* child = ArgNode(ctx, 0);
    Node* reference = ArgNode(ctx, 1);
    if (!node || !child || child->Contains(node) || (reference && reference->parent() != node)) {
        return DUK_RET_TYPE_ERROR;
    }
    node->InsertBefore(child->shared_from_this(), reference);
    NoteInserted(ctx, child);
    duk_dup(ctx, 0);
    return 1;
}

duk_ret_t NodeRemoveChild(duk_context* ctx) {
    Node* node = ThisNode(ctx);
    Node* child = ArgNode(ctx, 0);
    if (!node || !child || child->parent() != node) return DUK_RET_TYPE_ERROR;
    node->RemoveChild(child);
    duk_dup(ctx, 0);
    return 1;
}

duk_ret_t NodeRemove(duk_context* ctx) {
    Node* node = ThisNode(ctx);
    if (node && node->parent()) node->parent()->RemoveChild(node);
    return 0;
}

duk_ret_t NodeGetElementsByTagName(duk_context* ctx) {
    Node* node = ThisNode(ctx);
    ScriptContext* self = Self(ctx);
    duk_idx_t array = duk_push_array(ctx);
    if (!node) return 1;
    std::wstring tag = AsciiLower(ArgText(ctx, 0));
    duk_uarridx_t n = 0;
    for (Node* element : self->environment().document().ElementsByTag(tag)) {
        if (element != node && node->Contains(element)) {
            self->PushNode(element);
            duk_put_prop_index(ctx, array, n++);
        }
    }
    return 1;
}

// querySelector (magic 0), querySelectorAll (1) and getElementsByClassName (2).
duk_ret_t NodeQuery(duk_context* ctx) {
    Node* node = ThisNode(ctx);
    if (!node) return DUK_RET_TYPE_ERROR;
    int mode = duk_get_current_magic(ctx);
    std::wstring selector = ArgText(ctx, 0);
    if (mode == 2) {
        // Class names separated by blanks: every one must be present.
        std::wstring compound;
        size_t i = 0;
        while (i < selector.size()) {
            while (i < selector.size() && selector[i] == L' ') ++i;
            size_t end = selector.find(L' ', i);
            if (end == std::wstring::npos) end = selector.size();
            if (end > i) compound += L"." + selector.substr(i, end - i);
            i = end;
        }
        if (compound.empty()) {
            duk_push_array(ctx);
            return 1;
        }
        selector = compound;
    }
    bool valid = false;
    std::vector<Node*> found = QuerySelectorAll(*node, selector, valid);
    if (!valid) return DUK_RET_SYNTAX_ERROR;
    ScriptContext* self = Self(ctx);
    if (mode == 0) {
        self->PushNode(found.empty() ? nullptr : found.front());
        return 1;
    }
    duk_idx_t array = duk_push_array(ctx);
    for (size_t k = 0; k < found.size(); ++k) {
        self->PushNode(found[k]);
        duk_put_prop_index(ctx, array, static_cast<duk_uarridx_t>(k));
    }
    return 1;
}

void PutQueries(duk_context* ctx, duk_idx_t object) {
    object = duk_normalize_index(ctx, object);
    const char* const names[] = {"querySelector", "querySelectorAll", "getElementsByClassName"};
    for (int i = 0; i < 3; ++i) {
        duk_push_c_function(ctx, NodeQuery, 1);
        duk_set_magic(ctx, -1, i);
        duk_put_prop_string(ctx, object, names[i]);
    }
}

void FireSimple(duk_context* ctx, Node* node, const wchar_t* type, bool bubbles) {
    ScriptEventInit init;
    init.type = type;
    init.bubbles = bubbles;
    Self(ctx)->DispatchEvent(node, init);
}

duk_ret_t NodeClick(duk_context* ctx) {
    Node* node = ThisNode(ctx);
    if (node) FireSimple(ctx, node, L"click", true);
    return 0;
}

duk_ret_t NodeFocus(duk_context* ctx) {
    Node* node = ThisNode(ctx);
    if (!node || !node->IsElement()) return 0;
    Document& document = Self(ctx)->environment().document();
    if (document.focused() == node) return 0;
    Node* previous = document.focused();
    document.SetFocused(node);
    if (previous) FireSimple(ctx, previous, L"blur", false);
    FireSimple(ctx, node, L"focus", false);
    return 0;
}

duk_ret_t NodeBlur(duk_context* ctx) {
    Node* node = ThisNode(ctx);
    Document& document = Self(ctx)->environment().document();
    if (!node || document.focused() != node) return 0;
    document.SetFocused(nullptr);
    FireSimple(ctx, node, L"blur", false);
    return 0;
}

duk_ret_t DocumentGetElementById(duk_context* ctx) {
    ScriptContext* self = Self(ctx);
    self->PushNode(self->environment().document().GetElementById(ArgText(ctx, 0)));
    return 1;
}

duk_ret_t DocumentCreateElement(duk_context* ctx) {
    ScriptContext* self = Self(ctx);
    auto element = self->environment().document().CreateElement(ArgText(ctx, 0));
    self->PushNode(element.get());
    return 1;
}

duk_ret_t DocumentCreateTextNode(duk_context* ctx) {
    ScriptContext* self = Self(ctx);
    auto text = self->environment().document().CreateText(ArgText(ctx, 0));
    self->PushNode(text.get());
    return 1;
}

struct MethodEntry {
    const char* name;
    duk_c_function function;
    duk_idx_t arguments;
};

void PutMethods(duk_context* ctx, duk_idx_t object, const MethodEntry* entries, size_t count) {
    object = duk_normalize_index(ctx, object);
    for (size_t i = 0; i < count; ++i) {
        duk_push_c_function(ctx, entries[i].function, entries[i].arguments);
        duk_put_prop_string(ctx, object, entries[i].name);
    }
}

struct AccessorEntry {
    const char* name;
    int property;
    bool writable;
};

void PutAccessors(duk_context* ctx, duk_idx_t object, const AccessorEntry* entries, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        DefineAccessor(ctx, object, entries[i].name, NodeGetter, entries[i].writable ? NodeSetter : nullptr,
                       entries[i].property);
    }
}

}  // namespace

void PushScriptString(duk_context* ctx, const std::wstring& text) {
    std::string bytes = Utf16ToScriptText(text);
    duk_push_lstring(ctx, bytes.data(), bytes.size());
}

std::wstring ScriptValueToString(duk_context* ctx, int stackIndex) {
    if (duk_is_string(ctx, stackIndex)) {
        duk_size_t length = 0;
        const char* bytes = duk_get_lstring(ctx, stackIndex, &length);
        return ScriptTextToUtf16(bytes, length);
    }
    duk_dup(ctx, stackIndex);
    duk_size_t length = 0;
    const char* bytes = duk_safe_to_lstring(ctx, -1, &length);
    std::wstring text = ScriptTextToUtf16(bytes, length);
    duk_pop(ctx);
    return text;
}

std::shared_ptr<ScriptContext> ScriptContext::Create(ScriptEnvironment& environment, const std::wstring& userAgent) {
    std::shared_ptr<ScriptContext> context(new ScriptContext(environment));
    if (!context->Initialize(userAgent)) return nullptr;
    return context;
}

ScriptContext::ScriptContext(ScriptEnvironment& environment) : environment_(environment) {}

ScriptContext::~ScriptContext() { Release(); }

bool ScriptContext::Initialize(const std::wstring& userAgent) {
    duk_ = duk_create_heap(nullptr, nullptr, nullptr, this, FatalHandler);
    if (!duk_) return false;
    duk_context* ctx = duk_;

    duk_push_heap_stash(ctx);
    duk_push_object(ctx);
    duk_put_prop_string(ctx, -2, kStashRefs);
    duk_push_object(ctx);
    duk_put_prop_string(ctx, -2, kStashNodes);
    duk_pop(ctx);

    duk_push_global_object(ctx);
    duk_idx_t global = duk_normalize_index(ctx, -1);
    duk_dup(ctx, global);
    duk_put_prop_string(ctx, global, "window");
    duk_dup(ctx, global);
    duk_put_prop_string(ctx, global, "self");

    // navigator: userAgent is an ordinary writable data property.
    duk_push_object(ctx);
    PushScriptString(ctx, userAgent);
    duk_put_prop_string(ctx, -2, "userAgent");
    duk_push_string(ctx, "Win32");
    duk_put_prop_string(ctx, -2, "platform");
    duk_push_string(ctx, "en-US");
    duk_put_prop_string(ctx, -2, "language");
    duk_push_true(ctx);
    duk_put_prop_string(ctx, -2, "cookieEnabled");
    duk_put_prop_string(ctx, global, "navigator");

    // The prelude.
    static const MethodEntry kNatives[] = {
        {"reportError", NativeReportError, 1},
        {"eventAttribute", NativeEventAttribute, 2},
        {"eventPath", NativeEventPath, 1},
        {"postTimer", NativePostTimer, 2},
        {"console", NativeConsole, 2},
        {"hasSelection", NativeHasSelection, 0},
        {"selectAllChildren", NativeSelectAllChildren, 1},
        {"selectionText", NativeSelectionText, 0},
        {"url", NativeUrl, 0},
        {"navigate", NativeNavigate, 1},
        {"open", NativeOpen, 3},
        {"close", NativeClose, 0},
    };
    duk_push_string(ctx, "prelude");
    if (duk_pcompile_string_filename(ctx, DUK_COMPILE_EVAL, kPrelude) != 0 || duk_pcall(ctx, 0) != 0) {
        std::fprintf(stderr, "page prelude failed: %s\n", duk_safe_to_string(ctx, -1));
        duk_pop_2(ctx);
        return false;
    }
    duk_push_object(ctx);
    PutMethods(ctx, -1, kNatives, sizeof(kNatives) / sizeof(kNatives[0]));
    duk_dup(ctx, global);
    if (duk_pcall(ctx, 2) != 0) {
        std::fprintf(stderr, "page prelude failed: %s\n", duk_safe_to_string(ctx, -1));
        duk_pop_2(ctx);
        return false;
    }
    duk_idx_t runtime = duk_normalize_index(ctx, -1);
    duk_push_heap_stash(ctx);
    duk_idx_t stash = duk_normalize_index(ctx, -1);
    duk_dup(ctx, runtime);
    duk_put_prop_string(ctx, stash, kStashRuntime);

    // Prototypes of the node wrappers.
    duk_push_object(ctx);  // protos
    duk_idx_t protos = duk_normalize_index(ctx, -1);

    duk_push_object(ctx);  // node
    duk_idx_t nodeProto = duk_normalize_index(ctx, -1);
    static const MethodEntry kNodeMethods[] = {
        {"appendChild", NodeAppendChild, 1},
        {"insertBefore", NodeInsertBefore, 2},
        {"removeChild", NodeRemoveChild, 1},
        {"remove", NodeRemove, 0},
    };
    PutMethods(ctx, nodeProto, kNodeMethods, sizeof(kNodeMethods) / sizeof(kNodeMethods[0]));
    for (const char* name : {"addEventListener", "removeEventListener", "dispatchEvent"}) {
        duk_get_prop_string(ctx, runtime, name);
        duk_put_prop_string(ctx, nodeProto, name);
    }
    static const AccessorEntry kNodeAccessors[] = {
        {"textContent", kTextContent, true},
        {"nodeName", kNodeName, false},
        {"nodeType", kNodeType, false},
        {"parentNode", kParentNode, false},
        {"parentElement", kParentNode, false},
        {"firstChild", kFirstChild, false},
        {"lastChild", kLastChild, false},
        {"nextSibling", kNextSibling, false},
        {"previousSibling", kPreviousSibling, false},
        {"childNodes", kChildNodes, false},
        {"ownerDocument", kOwnerDocument, false},
        {"data", kData, true},
        {"nodeValue", kData, true},
    };
    PutAccessors(ctx, nodeProto, kNodeAccessors, sizeof(kNodeAccessors) / sizeof(kNodeAccessors[0]));
    duk_dup(ctx, nodeProto);
    duk_put_prop_string(ctx, protos, "node");

    duk_push_object(ctx);  // element
    duk_dup(ctx, nodeProto);
    duk_set_prototype(ctx, -2);
    static const MethodEntry kElementMethods[] = {
        {"getAttribute", NodeGetAttribute, 1},
        {"setAttribute", NodeSetAttribute, 2},
        {"removeAttribute", NodeRemoveAttribute, 1},
        {"hasAttribute", NodeHasAttribute, 1},
        {"getElementsByTagName", NodeGetElementsByTagName, 1},
        {"click", NodeClick, 0},
        {"focus", NodeFocus, 0},
        {"blur", NodeBlur, 0},
    };
    PutMethods(ctx, -1, kElementMethods, sizeof(kElementMethods) / sizeof(kElementMethods[0]));
    PutQueries(ctx, -1);
    static const AccessorEntry kElementAccessors[] = {
        {"innerHTML", kInnerHTML, true}, {"outerHTML", kOuterHTML, false},
        {"innerText", kInnerText, true}, {"id", kId, true},
        {"className", kClassName, true}, {"tagName", kTagName, false},
        {"children", kChildren, false},  {"value", kValue, true},
        {"style", kStyle, false},        {"checked", kCheckedProperty, true},
    };
    PutAccessors(ctx, -1, kElementAccessors, sizeof(kElementAccessors) / sizeof(kElementAccessors[0]));
    duk_put_prop_string(ctx, protos, "element");

    duk_push_object(ctx);  // text and comment
    duk_dup(ctx, nodeProto);
    duk_set_prototype(ctx, -2);
    duk_put_prop_string(ctx, protos, "text");

    duk_push_object(ctx);  // document
    duk_dup(ctx, nodeProto);
    duk_set_prototype(ctx, -2);
    static const MethodEntry kDocumentMethods[] = {
        {"getElementById", DocumentGetElementById, 1},
        {"createElement", DocumentCreateElement, 1},
        {"createTextNode", DocumentCreateTextNode, 1},
        {"getElementsByTagName", NodeGetElementsByTagName, 1},
    };
    PutMethods(ctx, -1, kDocumentMethods, sizeof(kDocumentMethods) / sizeof(kDocumentMethods[0]));
    PutQueries(ctx, -1);
    static const AccessorEntry kDocumentAccessors[] = {
        {"body", kBody, false},
        {"head", kHead, false},
        {"documentElement", kDocumentElement, false},
        {"title", kTitle, true},
        {"activeElement", kActiveElement, false},
        {"readyState", kReadyState, false},
        {"URL", kDocumentUrl, false},
        {"children", kChildren, false},
    };
    PutAccessors(ctx, -1, kDocumentAccessors, sizeof(kDocumentAccessors) / sizeof(kDocumentAccessors[0]));
    duk_push_string(ctx, "location");
    duk_get_prop_string(ctx, global, "location");
    duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_ENUMERABLE);
    duk_put_prop_string(ctx, protos, "document");

    duk_push_object(ctx);  // style
    for (size_t i = 0; i < sizeof(kStyleProperties) / sizeof(kStyleProperties[0]); ++i) {
        DefineAccessor(ctx, -1, kStyleProperties[i][0], StyleGetter, StyleSetter, static_cast<int>(i));
    }
    DefineAccessor(ctx, -1, "cssText", StyleGetter, StyleSetter, kStyleCssText);
    duk_put_prop_string(ctx, protos, "style");

    duk_set_top(ctx, protos + 1);
    duk_put_prop_string(ctx, stash, kStashProtos);

    PushNode(environment_.document().root());
    duk_put_prop_string(ctx, global, "document");
    duk_set_top(ctx, 0);
    return true;
}

void ScriptContext::Release() {
    if (!duk_) return;
    // Handlers first: they may hold values of this context.
    auto attachments = std::move(attachments_);
    attachments.clear();
    binding_.reset();
    duk_context* ctx = duk_;
    duk_ = nullptr;
    duk_destroy_heap(ctx);
    wrappedNodes_.clear();
}

bool ScriptContext::PushCompiled(const std::wstring& code, const std::wstring& url, int startLine) {
    std::wstring source;
    // Duktape counts lines from 1: blank lines in front make error lines match the caller's numbering.
    if (startLine > 1 && startLine < 100000) source.assign(static_cast<size_t>(startLine - 1), L'\n');
    source += code;
    std::string bytes = Utf16ToScriptText(source);
    PushScriptString(duk_, url);
    return duk_pcompile_lstring_filename(duk_, 0, bytes.data(), bytes.size()) == 0;
}

bool ScriptContext::EvalOnStack(const std::wstring& code, const std::wstring& url, int startLine) {
    if (!duk_) return false;
    Scope scope(this);
    if (!PushCompiled(code, url, startLine)) return false;
    return duk_pcall(duk_, 0) == 0;
}

bool ScriptContext::RunScript(const std::wstring& code, const std::wstring& url, int startLine) {
    if (!duk_) return false;
    Scope scope(this);
    duk_idx_t top = duk_get_top(duk_);
    bool ok = EvalOnStack(code, url, startLine);
    if (!ok && duk_) ReportErrorOnStack();
    if (duk_) duk_set_top(duk_, top);
    return ok;
}

bool ScriptContext::CallOnStack(int argumentCount) {
    if (!duk_) return false;
    Scope scope(this);
    return duk_pcall_method(duk_, argumentCount) == 0;
}

PageScriptError ScriptContext::ErrorFromStack() {
    PageScriptError error;
    if (!duk_) return error;
    error.message = ScriptValueToString(duk_, -1);
    if (duk_is_object(duk_, -1)) {
        duk_get_prop_string(duk_, -1, "lineNumber");
        error.line = duk_is_number(duk_, -1) ? duk_get_int(duk_, -1) : 0;
        duk_pop(duk_);
        duk_get_prop_string(duk_, -1, "fileName");
        if (duk_is_string(duk_, -1)) error.sourceUrl = ScriptValueToString(duk_, -1);
        duk_pop(duk_);
    }
    return error;
}

void ScriptContext::ReportErrorOnStack() {
    PageScriptError error = ErrorFromStack();
    Guarded([&] { environment_.ReportError(error); });
}

int ScriptContext::Retain(int stackIndex) {
    if (!duk_) return 0;
    duk_idx_t index = duk_normalize_index(duk_, stackIndex);
    int ref = nextRef_++;
    duk_push_heap_stash(duk_);
    duk_get_prop_string(duk_, -1, kStashRefs);
    duk_dup(duk_, index);
    duk_put_prop_index(duk_, -2, static_cast<duk_uarridx_t>(ref));
    duk_pop_2(duk_);
    return ref;
}

void ScriptContext::PushRetained(int ref) {
    duk_push_heap_stash(duk_);
    duk_get_prop_string(duk_, -1, kStashRefs);
    duk_get_prop_index(duk_, -1, static_cast<duk_uarridx_t>(ref));
    duk_replace(duk_, -3);
    duk_pop(duk_);
}

void ScriptContext::ReleaseRetained(int ref) {
    if (!duk_ || ref <= 0) return;
    duk_push_heap_stash(duk_);
    duk_get_prop_string(duk_, -1, kStashRefs);
    duk_del_prop_index(duk_, -1, static_cast<duk_uarridx_t>(ref));
    duk_pop_2(duk_);
}

void ScriptContext::PushNode(Node* node) {
    if (!node || !duk_) {
        if (duk_) duk_push_null(duk_);
        return;
    }
    duk_context* ctx = duk_;
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kStashNodes);
    if (duk_get_prop_index(ctx, -1, node->serial())) {
        duk_replace(ctx, -3);
        duk_pop(ctx);
        return;
    }
    duk_pop(ctx);
    duk_push_object(ctx);
    duk_get_prop_string(ctx, -3, kStashProtos);
    const char* proto = node->IsElement() ? "element" : node->type() == Node::Type::Document ? "document" : "text";
    duk_get_prop_string(ctx, -1, proto);
    duk_set_prototype(ctx, -3);
    duk_pop(ctx);
    duk_push_uint(ctx, node->serial());
    duk_put_prop_string(ctx, -2, kNodeSerial);
    duk_dup(ctx, -1);
    duk_put_prop_index(ctx, -3, node->serial());
    wrappedNodes_[node->serial()] = node->shared_from_this();
    duk_replace(ctx, -3);
    duk_pop(ctx);
}

Node* ScriptContext::NodeAt(int stackIndex) {
    if (!duk_ || !duk_is_object(duk_, stackIndex)) return nullptr;
    duk_get_prop_string(duk_, stackIndex, kNodeSerial);
    uint32_t serial = duk_is_number(duk_, -1) ? duk_get_uint(duk_, -1) : 0;
    duk_pop(duk_);
    // Only the wrapper itself carries the serial: style objects have it too but are not in the table
    // under their own identity, so compare with the cached wrapper.
    if (serial == 0) return nullptr;
    auto it = wrappedNodes_.find(serial);
    if (it == wrappedNodes_.end()) return nullptr;
    duk_idx_t index = duk_normalize_index(duk_, stackIndex);
    PushNode(it->second.get());
    bool same = duk_strict_equals(duk_, index, -1) != 0;
    duk_pop(duk_);
    return same ? it->second.get() : nullptr;
}

std::shared_ptr<Node> ScriptContext::NodeBySerial(uint32_t serial) const {
    auto it = wrappedNodes_.find(serial);
    return it == wrappedNodes_.end() ? nullptr : it->second;
}

bool ScriptContext::DispatchEvent(Node* target, const ScriptEventInit& init) {
    if (!duk_) return true;
    Scope scope(this);
    std::shared_ptr<ScriptContext> keep = shared_from_this();
    duk_context* ctx = duk_;
    duk_idx_t top = duk_get_top(ctx);
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kStashRuntime);
    duk_get_prop_string(ctx, -1, "fire");
    duk_push_undefined(ctx);
    if (target)
        PushNode(target);
    else
        duk_push_global_object(ctx);
    PushScriptString(ctx, init.type);
    duk_push_boolean(ctx, init.bubbles);
    duk_push_boolean(ctx, init.cancelable);
    duk_push_object(ctx);
    for (const auto& n : init.numbers) {
        duk_push_number(ctx, n.second);
        duk_put_prop_string(ctx, -2, n.first.c_str());
    }
    for (const auto& f : init.flags) {
        duk_push_boolean(ctx, f.second);
        duk_put_prop_string(ctx, -2, f.first.c_str());
    }
    for (const auto& t : init.texts) {
        PushScriptString(ctx, t.second);
        duk_put_prop_string(ctx, -2, t.first.c_str());
    }
    bool notCancelled = true;
    if (duk_pcall_method(ctx, 5) != 0) {
        ReportErrorOnStack();
    } else {
        notCancelled = duk_to_boolean(ctx, -1) != 0;
    }
    if (duk_) duk_set_top(ctx, top);
    return notCancelled;
}

void ScriptContext::RunTimer(int id) {
    if (!duk_) return;
    Scope scope(this);
    std::shared_ptr<ScriptContext> keep = shared_from_this();
    duk_context* ctx = duk_;
    duk_idx_t top = duk_get_top(ctx);
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kStashRuntime);
    duk_get_prop_string(ctx, -1, "runTimer");
    duk_push_undefined(ctx);
    duk_push_int(ctx, id);
    if (duk_pcall_method(ctx, 1) != 0) ReportErrorOnStack();
    if (duk_) duk_set_top(ctx, top);
}

void ScriptContext::AddAttachment(std::unique_ptr<ScriptAttachment> attachment) {
    if (duk_) attachments_.push_back(std::move(attachment));
}

ScriptContext* ScriptContext::Current() { return g_running.empty() ? nullptr : g_running.back(); }
ScriptContext* ScriptContext::Entered() { return g_running.empty() ? nullptr : g_running.front(); }

void ScriptContext::Push(ScriptContext* context) { g_running.push_back(context); }

void ScriptContext::Pop(ScriptContext* context) {
    for (size_t i = g_running.size(); i-- > 0;) {
        if (g_running[i] == context) {
            g_running.erase(g_running.begin() + static_cast<long>(i));
            return;
        }
    }
}

ScriptContext::Scope::Scope(ScriptContext* context) : context_(context) { Push(context); }
ScriptContext::Scope::~Scope() { Pop(context_); }

}  // namespace cef_engine
