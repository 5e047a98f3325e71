/*
 * Gives a document a JavaScript environment on Duktape. The contexts of a thread share one heap,
 * while each has its own Duktape thread, global object and record in the heap stash with its node
 * wrappers, retained values and prelude functions. The host enters through RunScript,
 * DispatchEvent, RunTimer and the stack calls, which mark the context as running and use protected
 * calls. Script enters through NativeEntry, which finds the owning context by id. Script of one
 * frame can call another frame's functions, so natives tell the owner (Self) from the caller
 * (OfThread). Initialize must finish before use, and Release cuts the context off for good.
 */
#include "ScriptContext.h"

#include <duktape.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Dom.h"
#include "DomSelector.h"
#include "PageUrl.h"
#include "TextCodec.h"

namespace cef_engine {
namespace {

// The heap stash holds each context's record and thread by context id.
const char kStashContexts[] = "contexts";
// Keeps the Duktape threads reachable. Without an entry here the collector could free a thread
// while duk_ still points to it.
const char kStashThreads[] = "threads";
// The keys of a context's record.
const char kStashRefs[] = "refs";
// Node wrappers by serial number, so that a node is represented by the same object each time
// script meets it.
const char kStashNodes[] = "nodes";
// The object that the prelude returned, with fire, runTimer and remoteWindow among its functions.
const char kStashRuntime[] = "runtime";
// The prototypes of the wrappers under the keys node, element, text, document and style.
const char kStashProtos[] = "protos";
// The context's global object, stored so that code on another thread of the heap can push it.
const char kStashGlobal[] = "global";
// Restricted views of other windows, by the id of the context they show.
const char kStashViews[] = "views";
// Hidden property of a node wrapper: the node's serial number.
const char kNodeSerial[] =
    "\xFF"
    "nodeSerial";
// Hidden properties of a native function: the id of the context it belongs to, and the C function the
// shared entry runs.
const char kNativeOwner[] =
    "\xFF"
    "owner";
// The leading 0xFF byte makes the key a hidden one in Duktape, which ordinary script cannot name.
// The literal is split so that the hex escape ends after FF whatever letter follows.
const char kNativeTarget[] =
    "\xFF"
    "target";

// The Duktape heap of the calling thread, shared by its contexts: created with the first, destroyed
// with the last. Renderer thread only; one per thread (thread_local).
struct ScriptHeap {
    // The heap's initial thread, used for work that must not depend on a single context's thread,
    // such as creating and releasing contexts.
    duk_context* heap = nullptr;
    // Ids start at 1 and count on even when the heap is destroyed and made anew, so an id stored
    // in an old function does not come to mean a newer context. 0 stands for no context.
    int nextId = 0;
    // Plain pointers that own nothing; Release removes a context from both maps.
    std::map<int, ScriptContext*> byId;
    // Finds the context whose script is running from the Duktape thread that a native function
    // receives.
    std::map<duk_context*, ScriptContext*> byThread;
};
thread_local ScriptHeap g_heap;

// One level of script execution: the context that runs and how it came to run, which Entered uses
// to pass over some levels.
struct RunningContext {
    ScriptContext* context;
    ScriptContext::Entry entry;
};
// Innermost level last. Scope adds and removes the entries, so nested calls between frames stack
// up in order.
thread_local std::vector<RunningContext> g_running;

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

var EXCEPTION_CODES = { IndexSizeError: 1, HierarchyRequestError: 3, NotFoundError: 8, NotSupportedError: 9,
                        InvalidStateError: 11, SyntaxError: 12, SecurityError: 18, AbortError: 20 };
function DOMException(message, name) {
  this.message = message === undefined ? '' : String(message);
  this.name = name === undefined ? 'Error' : String(name);
  this.code = EXCEPTION_CODES[this.name] || 0;
}
DOMException.prototype = Object.create(Error.prototype);
hide(DOMException.prototype, 'constructor', DOMException);
hide(global, 'DOMException', DOMException);

// Another frame's window that this document may not access: what a cross-origin window allows (its
// relations, closed, location set) and a SecurityError for everything else.
var CROSS_ORIGIN = { parent: 1, top: 1, frames: 1, self: 1, window: 1, length: 1, closed: 1, location: 1,
                     postMessage: 1, close: 1, focus: 1, blur: 1 };
function remoteWindow(id) {
  function deny() { throw new DOMException(native.accessDenied(id), 'SecurityError'); }
  function allowed(key) {
    return typeof key === 'string' &&
           (Object.prototype.hasOwnProperty.call(CROSS_ORIGIN, key) || /^(0|[1-9][0-9]*)$/.test(key));
  }
  var location = {};
  Object.defineProperty(location, 'href', { get: deny, set: function (v) { native.remoteNavigate(id, String(v)); } });
  location.replace = function (v) { native.remoteNavigate(id, String(v)); };
  return new Proxy({}, {
    get: function (target, key) {
      if (typeof key === 'number') key = String(key);
      if (!allowed(key)) deny();
      return key === 'location' ? location : native.remoteGet(id, key);
    },
    set: function (target, key, value) {
      if (key !== 'location') deny();
      native.remoteNavigate(id, String(value));
      return true;
    },
    has: function (target, key) { if (!allowed(typeof key === 'number' ? String(key) : key)) deny(); return true; },
    deleteProperty: function () { deny(); },
    ownKeys: function () { deny(); }
  });
}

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
         removeEventListener: removeEventListener, dispatchEvent: dispatchEvent, remoteWindow: remoteWindow };
}))JS";

// The context the running native function belongs to (script of another context may have called it),
// or null once that context is released.
ScriptContext* Self(duk_context* ctx) { return ScriptContext::OwnerOfCallee(ctx); }

// Every native function of a context enters here: it does nothing once its context is gone, since other
// frames may still hold it.
duk_ret_t NativeEntry(duk_context* ctx) {
    // The function looks up its own target, since the same C entry serves all functions made by
    // PushNative. Both pushed values are popped again, so the target finds its arguments from
    // index 0.
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, kNativeTarget);
    duk_c_function target = reinterpret_cast<duk_c_function>(duk_get_pointer(ctx, -1));
    duk_pop_2(ctx);
    // Returning 0 gives undefined to the script. The targets use Self(ctx) without a null test
    // because of this check.
    if (!target || !Self(ctx)) return 0;
    return target(ctx);
}

// Pushes a native function of the context whose thread ctx is (the one being set up).
void PushNative(duk_context* ctx, duk_c_function function, duk_idx_t arguments, int magic = 0) {
    duk_push_c_function(ctx, NativeEntry, arguments);
    // The magic number lets one C function serve many properties; NodeGetter, for example, reads
    // it to learn which property is meant.
    duk_set_magic(ctx, -1, magic);
    duk_push_pointer(ctx, reinterpret_cast<void*>(function));
    duk_put_prop_string(ctx, -2, kNativeTarget);
    // Needs the context to be registered in byThread already, which is why Initialize registers it
    // before it creates functions.
    ScriptContext::OfThread(ctx)->MarkOwned(ctx, -1);
}

// Leaves one value: the global takes the place of the record it was read from. Works on any thread
// of the shared heap.
void PushGlobalOf(ScriptContext* context, duk_context* ctx) {
    context->PushRecord(ctx);
    duk_get_prop_string(ctx, -1, kStashGlobal);
    duk_replace(ctx, -2);
}

bool IsGlobalOf(ScriptContext* context, duk_context* ctx, duk_idx_t index) {
    // A negative index counts from the top and would point elsewhere after the push below.
    index = duk_normalize_index(ctx, index);
    PushGlobalOf(context, ctx);
    bool same = duk_strict_equals(ctx, index, -1) != 0;
    duk_pop(ctx);
    return same;
}

// Duktape requires that a fatal error handler does not return, hence the abort.
void FatalHandler(void* udata, const char* message) {
    (void)udata;
    std::fprintf(stderr, "JavaScript engine failure: %s\n", message ? message : "");
    std::abort();
}

std::wstring ArgText(duk_context* ctx, duk_idx_t index) { return ScriptValueToString(ctx, index); }

// Null when the method was called on something other than a node wrapper of the owning context,
// such as a plain object or another document's node.
Node* ThisNode(duk_context* ctx) {
    duk_push_this(ctx);
    Node* node = Self(ctx)->NodeAt(ctx, -1);
    duk_pop(ctx);
    return node;
}

Node* ArgNode(duk_context* ctx, duk_idx_t index) { return Self(ctx)->NodeAt(ctx, index); }

void PushUtf8(duk_context* ctx, const std::string& text) { PushScriptString(ctx, Utf8ToUtf16(text)); }

// ---- natives of the prelude ----

duk_ret_t NativeReportError(duk_context* ctx) {
    duk_dup(ctx, 0);
    Self(ctx)->ReportErrorOnStack();
    return 0;
}

// Returns the source text of an inline handler such as onclick; the prelude's attributeHandler
// turns it into a function. Undefined means there is none.
duk_ret_t NativeEventAttribute(duk_context* ctx) {
    Node* node = ArgNode(ctx, 0);
    std::wstring name = L"on" + AsciiLower(ArgText(ctx, 1));
    ScriptContext* self = Self(ctx);
    if (!node && duk_is_object(ctx, 0)) {
        bool isWindow = IsGlobalOf(self, ctx, 0);
        // <body onload=...> and the other window events named on <body> belong to the window.
        static const wchar_t* const kWindowEvents[] = {L"onload",    L"onunload",     L"onbeforeunload", L"onresize",
                                                       L"onscroll",  L"onfocus",      L"onblur",         L"onerror",
                                                       L"onmessage", L"onhashchange", L"onpopstate"};
        bool windowEvent = false;
        for (const wchar_t* e : kWindowEvents) windowEvent = windowEvent || name == e;
        if (isWindow && windowEvent) node = self->environment().document().body();
    }
    // Also covers a window event in a document whose body() is null.
    if (!node || !node->IsElement() || !node->HasAttribute(name)) return 0;
    PushScriptString(ctx, node->GetAttribute(name));
    return 1;
}

// Builds the list that dispatch walks: the target first, then its ancestors, then the window. For
// a paragraph in the body that is p, body, html, document, window.
duk_ret_t NativeEventPath(duk_context* ctx) {
    ScriptContext* self = Self(ctx);
    duk_idx_t array = duk_push_array(ctx);
    duk_uarridx_t n = 0;
    Node* node = self->NodeAt(ctx, 0);
    if (node) {
        bool inDocument = self->environment().document().root()->Contains(node);
        for (Node* n2 = node; n2; n2 = n2->parent()) {
            self->PushNode(ctx, n2);
            duk_put_prop_index(ctx, array, n++);
        }
        // A detached tree is not connected to the window, so its path ends at its topmost node.
        if (!inDocument) return 1;
    } else if (duk_is_object(ctx, 0)) {
        // An object that is neither a node nor this window is its own whole path. A value that is
        // not an object falls through to the window.
        if (!IsGlobalOf(self, ctx, 0)) {
            duk_dup(ctx, 0);
            duk_put_prop_index(ctx, array, n++);
            return 1;
        }
    }
    PushGlobalOf(self, ctx);
    duk_put_prop_index(ctx, array, n++);
    return 1;
}

// Host calls from native functions: a C++ exception must not cross the engine's C frames.
template <typename Call>
void Guarded(Call call) {
    // The exception is dropped, so the calling script does not learn that the host call failed.
    try {
        call();
    } catch (...) {
    }
}

// Hands the waiting to the host and keeps just the id. The callback itself stays in the prelude's
// timers table, where clearTimeout can delete it.
duk_ret_t NativePostTimer(duk_context* ctx) {
    ScriptContext* self = Self(ctx);
    int id = duk_get_int(ctx, 0);
    int delay = duk_get_int(ctx, 1);
    // The pending timer must not keep the context alive. If the context is destroyed first, lock()
    // fails; if it is merely released, RunTimer returns at once.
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
    // The prelude passes null to remove the selection; a value that is not one of this document's
    // nodes has the same effect.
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
    // The owner of the location object is the one that navigates, whoever runs the script.
    ScriptEnvironment& environment = Self(ctx)->environment();
    // Relative to the document of the script that sets it, which may be another frame's.
    ScriptContext* caller = ScriptContext::OfThread(ctx);
    // The caller is unknown when the running thread is not a context's own one; the owner's URL
    // then serves as base.
    std::string base = caller ? caller->environment().url() : environment.url();
    std::string url = ResolveUrl(base, Utf16ToUtf8(ArgText(ctx, 0)));
    Guarded([&] { environment.Navigate(url); });
    return 0;
}

duk_ret_t NativeOpen(duk_context* ctx) {
    ScriptEnvironment& environment = Self(ctx)->environment();
    std::string url = Utf16ToUtf8(ArgText(ctx, 0));
    // An empty URL is handled apart, because ResolveUrl would turn it into the opener's own
    // address.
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
    // These values travel as the magic number of NodeGetter and NodeSetter. A new one needs a case
    // in the getter, an entry in an accessor table in Initialize, and a case in the setter when
    // that entry is writable.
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
    kCheckedProperty,
    kContentWindow
};

// Walks the parent's child list to find the node's position, so the cost grows with the number of
// siblings. Null for a node without a parent and past either end.
Node* Sibling(Node* node, int step) {
    Node* parent = node->parent();
    if (!parent) return nullptr;
    const auto& siblings = parent->children();
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == node) {
            // Signed, so that the step before the first child gives -1 and fails the range check
            // instead of wrapping round.
            long j = static_cast<long>(i) + step;
            return (j >= 0 && j < static_cast<long>(siblings.size())) ? siblings[static_cast<size_t>(j)].get()
                                                                      : nullptr;
        }
    }
    return nullptr;
}

// The array is a snapshot: later changes to the tree do not show in it.
duk_ret_t PushChildList(duk_context* ctx, Node* node, bool elementsOnly) {
    ScriptContext* self = Self(ctx);
    duk_idx_t array = duk_push_array(ctx);
    duk_uarridx_t n = 0;
    for (const auto& child : node->children()) {
        if (elementsOnly && !child->IsElement()) continue;
        self->PushNode(ctx, child.get());
        duk_put_prop_index(ctx, array, n++);
    }
    return 1;
}

void PushStyleObject(duk_context* ctx, Node* node);

// Serves the accessors in the node, element and document tables; the magic number picks the
// property. Returning 0 yields undefined, as happens when the prototype itself is asked instead of
// a node.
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
            // In the DOM a document's textContent is null, not the text of the page.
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
                    // Element names are reported in upper case, ASCII letters only: 'a' is 97, and
                    // 97 - 32 = 65 is 'A'.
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
            // The numbers are the DOM's nodeType constants: 1 element, 3 text, 8 comment, 9
            // document.
            int type = node->type() == Node::Type::Element   ? 1
                       : node->type() == Node::Type::Text    ? 3
                       : node->type() == Node::Type::Comment ? 8
                                                             : 9;
            duk_push_int(ctx, type);
            return 1;
        }
        case kParentNode:
            self->PushNode(ctx, node->parent());
            return 1;
        case kFirstChild:
            self->PushNode(ctx, node->children().empty() ? nullptr : node->children().front().get());
            return 1;
        case kLastChild:
            self->PushNode(ctx, node->children().empty() ? nullptr : node->children().back().get());
            return 1;
        case kNextSibling:
            self->PushNode(ctx, Sibling(node, 1));
            return 1;
        case kPreviousSibling:
            self->PushNode(ctx, Sibling(node, -1));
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
            self->PushNode(ctx, document.body());
            return 1;
        case kHead:
            self->PushNode(ctx, document.head());
            return 1;
        case kDocumentElement:
            self->PushNode(ctx, document.html());
            return 1;
        case kTitle: {
            auto titles = document.ElementsByTag(L"title");
            PushScriptString(ctx, titles.empty() ? std::wstring() : titles.front()->TextContent());
            return 1;
        }
        case kActiveElement:
            // With nothing focused the body counts as active, as in browsers.
            self->PushNode(ctx, document.focused() ? document.focused() : document.body());
            return 1;
        case kReadyState:
            duk_push_string(ctx, "complete");
            return 1;
        case kDocumentUrl:
            PushUtf8(ctx, self->environment().url());
            return 1;
        case kOwnerDocument:
            // The document node itself has no owner document and gives null.
            self->PushNode(ctx, node->type() == Node::Type::Document ? nullptr : document.root());
            return 1;
        case kCheckedProperty:
            duk_push_boolean(ctx, node->HasAttribute(L"checked"));
            return 1;
        case kContentWindow: {
            if (!node->IsElement() || node->tag() != L"iframe") return 0;
            // A frame element outside the document has no running frame; PushWindow turns the null
            // into a script null.
            ScriptContext* frame = document.root()->Contains(node) ? self->environment().ChildFrame(*node) : nullptr;
            // The viewer is the context whose thread runs, not the owner of the element, so the
            // access check applies to the script that is asking.
            ScriptContext::PushWindow(ctx, ScriptContext::OfThread(ctx), frame);
            return 1;
        }
    }
    return 0;
}

// The counterpart of NodeGetter for writable properties. The argument is converted to text up
// front; assignments that do not fit the node's type are ignored without an error.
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
                // The old children give way to a single text node, or to none for an empty text.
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
            // Without a title element the assignment does nothing; none is created.
            if (!titles.empty()) {
                titles.front()->RemoveAllChildren();
                titles.front()->AppendChild(node->owner()->CreateText(value));
            }
            break;
        }
        case kCheckedProperty:
            // Tests the raw argument, because the text form of false would be the non-empty
            // "false". The attribute's presence is the state, its value does not matter.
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
// A magic number for cssText that must stay outside the indexes of kStyleProperties (0 to 19),
// since the other style accessors use their index as magic.
const int kStyleCssText = 1000;

// A style object carries its node's serial, not a pointer. The returned pointer stays valid
// because wrappedNodes_ shares ownership of the node until Release.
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
        // The magic is the row in the table: 11 is the row of zIndex, so the style "z-index" is
        // read.
        PushScriptString(ctx, node->GetStyle(Utf8ToUtf16(kStyleProperties[magic][1])));
    }
    return 1;
}

duk_ret_t StyleSetter(duk_context* ctx) {
    Node* node = StyleOwner(ctx);
    if (!node) return 0;
    int magic = duk_get_current_magic(ctx);
    // Null and undefined become an empty text; converted like other values they would be written
    // as the words "null" and "undefined".
    std::wstring value = duk_is_null_or_undefined(ctx, 0) ? std::wstring() : ArgText(ctx, 0);
    if (magic == kStyleCssText)
        node->SetAttribute(L"style", value);
    else
        node->SetStyle(Utf8ToUtf16(kStyleProperties[magic][1]), value);
    return 0;
}

// Defines a getter and an optional setter as a configurable, enumerable property of the object.
// The stack must hold the key, the getter and then the setter, in the order duk_def_prop expects;
// it takes them off again.
void DefineAccessor(duk_context* ctx, duk_idx_t object, const char* name, duk_c_function getter, duk_c_function setter,
                    int magic) {
    object = duk_normalize_index(ctx, object);
    duk_push_string(ctx, name);
    PushNative(ctx, getter, 0, magic);
    duk_uint_t flags = DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_SET_CONFIGURABLE | DUK_DEFPROP_SET_ENUMERABLE;
    // Without a setter the property is read-only for script.
    if (setter) {
        PushNative(ctx, setter, 1, magic);
        flags |= DUK_DEFPROP_HAVE_SETTER;
    }
    duk_def_prop(ctx, object, flags);
}

// Makes a new object for each read of the style property. That loses nothing, as the declarations
// live in the node's style attribute and the object holds just the serial.
void PushStyleObject(duk_context* ctx, Node* node) {
    Self(ctx)->PushRecord(ctx);
    duk_get_prop_string(ctx, -1, kStashProtos);
    duk_get_prop_string(ctx, -1, "style");
    duk_idx_t proto = duk_normalize_index(ctx, -1);
    duk_push_object(ctx);
    duk_dup(ctx, proto);
    duk_set_prototype(ctx, -2);
    duk_push_uint(ctx, node->serial());
    duk_put_prop_string(ctx, -2, kNodeSerial);
    // Moves the object down to where the record was, so that dropping the two values above it
    // leaves exactly one new value on the stack.
    duk_replace(ctx, -4);
    duk_pop_2(ctx);
}

// ---- node methods ----

duk_ret_t NodeGetAttribute(duk_context* ctx) {
    Node* node = ThisNode(ctx);
    std::wstring name = AsciiLower(ArgText(ctx, 0));
    // A missing attribute gives null, which script can tell from an empty one. Names are lowered
    // first, so "ID" finds "id".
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
    // Scripts in a detached tree wait; they are picked up when an ancestor is inserted into the
    // document.
    if (!environment.document().root()->Contains(inserted)) return;
    // The list is complete before the first script runs, because a script may change the tree
    // being walked. Shared ownership keeps a script node alive even if an earlier script removes
    // it.
    std::vector<std::shared_ptr<Node>> scripts;
    std::vector<Node*> stack{inserted};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        // A script that has started before is not run again when it is moved.
        if (n->IsElement() && n->tag() == L"script" && !n->script_started()) scripts.push_back(n->shared_from_this());
        // Pushed in reverse, so that the first child is taken from the stack first and scripts are
        // gathered in document order.
        for (auto it = n->children().rbegin(); it != n->children().rend(); ++it) stack.push_back(it->get());
    }
    for (const auto& script : scripts) Guarded([&] { environment.ScriptInserted(*script); });
}

duk_ret_t NodeAppendChild(duk_context* ctx) {
    Node* node = ThisNode(ctx);
    Node* child = ArgNode(ctx, 0);
    // Inserting a node below itself or its own descendant would make the tree a cycle. A negative
    // return code makes Duktape throw the matching error in the script.
    if (!node || !child || child->Contains(node) || node->IsText()) return DUK_RET_TYPE_ERROR;
    // Passing a shared pointer lets the new parent take its share of the ownership.
    node->AppendChild(child->shared_from_this());
    NoteInserted(ctx, child);
    // The DOM methods return the inserted node, so the argument itself is handed back.
    duk_dup(ctx, 0);
    return 1;
}

duk_ret_t NodeInsertBefore(duk_context* ctx) {
    Node* node = ThisNode(ctx);
    Node* child = ArgNode(ctx, 0);
    Node* reference = ArgNode(ctx, 1);
    // The reference must be a direct child of this node. A second argument that is not a node
    // arrives here as null and is accepted.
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
    // The removed node stays alive: it has a wrapper, so wrappedNodes_ still owns a share of it
    // and script can insert it again.
    node->RemoveChild(child);
    duk_dup(ctx, 0);
    return 1;
}

duk_ret_t NodeRemove(duk_context* ctx) {
    Node* node = ThisNode(ctx);
    // A node without a parent is left as it is, without an error.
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
        // Filters the document's matches down to those below this node. The node itself is not
        // part of its own result.
        if (element != node && node->Contains(element)) {
            self->PushNode(ctx, element);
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
    // Turns a class list into a selector that the shared query code understands: "a  b" becomes
    // ".a.b".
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
        // A list with no names matches nothing, and an empty selector must not reach the query.
        if (compound.empty()) {
            duk_push_array(ctx);
            return 1;
        }
        selector = compound;
    }
    bool valid = false;
    std::vector<Node*> found = QuerySelectorAll(*node, selector, valid);
    // The script sees a malformed selector as a SyntaxError, not as an empty result.
    if (!valid) return DUK_RET_SYNTAX_ERROR;
    ScriptContext* self = Self(ctx);
    if (mode == 0) {
        // querySelector gives the first match, or null when there is none.
        self->PushNode(ctx, found.empty() ? nullptr : found.front());
        return 1;
    }
    duk_idx_t array = duk_push_array(ctx);
    for (size_t k = 0; k < found.size(); ++k) {
        self->PushNode(ctx, found[k]);
        duk_put_prop_index(ctx, array, static_cast<duk_uarridx_t>(k));
    }
    return 1;
}

void PutQueries(duk_context* ctx, duk_idx_t object) {
    object = duk_normalize_index(ctx, object);
    // The position in this array is the magic number that NodeQuery reads, so the order must match
    // its modes.
    const char* const names[] = {"querySelector", "querySelectorAll", "getElementsByClassName"};
    for (int i = 0; i < 3; ++i) {
        PushNative(ctx, NodeQuery, 1, i);
        duk_put_prop_string(ctx, object, names[i]);
    }
}

// Runs the handlers at once, before the calling native returns. DispatchEvent makes a protected
// call, so an error in the dispatch is reported and does not unwind into the calling script.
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
    // Focusing the focused element again fires no events.
    if (document.focused() == node) return 0;
    Node* previous = document.focused();
    // The focus moves before the handlers run, so both the blur and the focus handler see the new
    // activeElement. The old element hears blur before the new one hears focus.
    document.SetFocused(node);
    if (previous) FireSimple(ctx, previous, L"blur", false);
    FireSimple(ctx, node, L"focus", false);
    return 0;
}

duk_ret_t NodeBlur(duk_context* ctx) {
    Node* node = ThisNode(ctx);
    Document& document = Self(ctx)->environment().document();
    // Blur on an element that does not have the focus must not take it from another.
    if (!node || document.focused() != node) return 0;
    document.SetFocused(nullptr);
    FireSimple(ctx, node, L"blur", false);
    return 0;
}

duk_ret_t DocumentGetElementById(duk_context* ctx) {
    ScriptContext* self = Self(ctx);
    self->PushNode(ctx, self->environment().document().GetElementById(ArgText(ctx, 0)));
    return 1;
}

duk_ret_t DocumentCreateElement(duk_context* ctx) {
    ScriptContext* self = Self(ctx);
    auto element = self->environment().document().CreateElement(ArgText(ctx, 0));
    // Wrapping the element also stores a shared pointer in wrappedNodes_, which keeps it alive
    // after the local one goes out of scope although it has no parent yet.
    self->PushNode(ctx, element.get());
    return 1;
}

duk_ret_t DocumentCreateTextNode(duk_context* ctx) {
    ScriptContext* self = Self(ctx);
    auto text = self->environment().document().CreateText(ArgText(ctx, 0));
    self->PushNode(ctx, text.get());
    return 1;
}

// ---- frames ----

// What window.parent, top, frames, length and frameElement give (the getters' magic).
enum WindowRelation { kParent, kTop, kFrames, kLength, kFrameElement, kClosed };

// Follows ParentFrame up to the context that has none; for a top-level window that is the context
// itself.
ScriptContext* TopOf(ScriptContext* context) {
    while (ScriptContext* parent = context->environment().ParentFrame()) context = parent;
    return context;
}

// One relation of target's window, as the script of viewer sees it (viewer may be null: a released one).
void PushRelation(duk_context* ctx, ScriptContext* viewer, ScriptContext* target, int relation) {
    ScriptContext* parent = target->environment().ParentFrame();
    switch (relation) {
        case kParent:
            // A window without a parent is its own parent, as in browsers.
            ScriptContext::PushWindow(ctx, viewer, parent ? parent : target);
            return;
        case kTop:
            ScriptContext::PushWindow(ctx, viewer, TopOf(target));
            return;
        case kFrames:
            ScriptContext::PushWindow(ctx, viewer, target);
            return;
        case kLength:
            duk_push_int(ctx, target->FrameCount());
            return;
        case kClosed:
            duk_push_boolean(ctx, !target->valid());
            return;
        case kFrameElement: {
            Node* element = parent ? target->environment().FrameElement() : nullptr;
            // The frame element belongs to the parent's document, so the viewer needs access to
            // the parent, not just to the target. The parent pushes it because the wrapper is kept
            // in the parent's record.
            if (element && viewer && viewer->CanAccess(*parent))
                parent->PushNode(ctx, element);
            else
                duk_push_null(ctx);
            return;
        }
        default:
            duk_push_undefined(ctx);
            return;
    }
}

// The window's own relations, read by script of any frame (the one whose thread runs).
duk_ret_t WindowGetter(duk_context* ctx) {
    ScriptContext* self = Self(ctx);
    // Brings window[0], window[1] and so on in line with the iframes the document holds now.
    self->UpdateFrameIndexes();
    PushRelation(ctx, ScriptContext::OfThread(ctx), self, duk_get_current_magic(ctx));
    return 1;
}

// Assigning parent, frames or length (a page's own global variable of that name, say) replaces the property
// with the value, as browsers do.
duk_ret_t WindowReplace(duk_context* ctx) {
    // Indexed by WindowRelation, so the order must match the enum's first four values. "top" holds
    // its place although its accessor is defined without a setter.
    static const char* const kNames[] = {"parent", "top", "frames", "length"};
    int relation = duk_get_current_magic(ctx);
    if (relation < 0 || relation >= static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) return 0;
    PushGlobalOf(Self(ctx), ctx);
    duk_push_string(ctx, kNames[relation]);
    duk_dup(ctx, 0);
    // The property is redefined, not assigned: an assignment would call this setter again. The
    // global lies at -3, below the key and the value.
    duk_def_prop(
        ctx, -3,
        DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_SET_ENUMERABLE | DUK_DEFPROP_SET_CONFIGURABLE);
    return 0;
}

// window[i]: the frame of the document's i-th <iframe> element.
duk_ret_t WindowIndexGetter(duk_context* ctx) {
    ScriptContext* self = Self(ctx);
    int index = duk_get_current_magic(ctx);
    // The accessor can outlive its iframe until the next UpdateFrameIndexes; an index past the
    // current count reads as undefined.
    if (index >= self->FrameCount()) return 0;
    ScriptContext::PushWindow(ctx, ScriptContext::OfThread(ctx), self->FrameAt(index));
    return 1;
}

// The cross-origin view of another window (see remoteWindow in the prelude) reads what it may: (window id,
// property name). The viewer is the context the view belongs to.
duk_ret_t NativeRemoteGet(duk_context* ctx) {
    ScriptContext* viewer = Self(ctx);
    ScriptContext* target = ScriptContext::ById(duk_get_int(ctx, 0));
    std::string key = Utf16ToUtf8(ArgText(ctx, 1));
    // The window is gone. Its closed property can still be answered, and the rest reads as
    // undefined.
    if (!target) {
        if (key != "closed") return 0;
        duk_push_true(ctx);
        return 1;
    }
    static const struct {
        const char* name;
        // Self and window share kFrames in the table below, since all three names give the window
        // itself.
        int relation;
    } kRelations[] = {{"parent", kParent}, {"top", kTop},       {"frames", kFrames}, {"self", kFrames},
                      {"window", kFrames}, {"length", kLength}, {"closed", kClosed}};
    for (const auto& r : kRelations) {
        if (key == r.name) {
            PushRelation(ctx, viewer, target, r.relation);
            return 1;
        }
    }
    // Accepts plain decimal indexes: "0" and "12" pass, "012" does not. Fewer than six digits keep
    // atoi well within int.
    if (!key.empty() && key.size() < 6 && key.find_first_not_of("0123456789") == std::string::npos &&
        (key == "0" || key[0] != '0')) {
        int index = std::atoi(key.c_str());
        if (index >= target->FrameCount()) return 0;
        ScriptContext::PushWindow(ctx, viewer, target->FrameAt(index));
        return 1;
    }
    return 0;  // postMessage, close, focus and blur: not modelled
}

// Sets another window's location (window id, URL resolved against the viewer's document).
duk_ret_t NativeRemoteNavigate(duk_context* ctx) {
    ScriptContext* viewer = Self(ctx);
    ScriptContext* target = ScriptContext::ById(duk_get_int(ctx, 0));
    if (!target) return 0;
    // A relative URL is resolved against the document of the viewer that sets it, not against the
    // target it will replace.
    std::string url = ResolveUrl(viewer->environment().url(), Utf16ToUtf8(ArgText(ctx, 1)));
    Guarded([&] { target->environment().Navigate(url); });
    return 0;
}

// The message of the SecurityError for an access to another window (window id).
duk_ret_t NativeAccessDenied(duk_context* ctx) {
    ScriptContext* viewer = Self(ctx);
    ScriptContext* target = ScriptContext::ById(duk_get_int(ctx, 0));
    std::string message =
        "Blocked a frame with origin \"" + UrlOrigin(viewer->environment().url()) + "\" from accessing a ";
    if (target)
        message += "frame with origin \"" + UrlOrigin(target->environment().url()) +
                   "\". Protocols, domains, and ports must match.";
    else
        message += "cross-origin frame.";
    PushUtf8(ctx, message);
    return 1;
}

// A native method to install. Duktape brings the argument list to the given count, with undefined
// for missing ones, so the natives read their indexes without checking how many were passed.
struct MethodEntry {
    const char* name;
    duk_c_function function;
    duk_idx_t arguments;
};

void PutMethods(duk_context* ctx, duk_idx_t object, const MethodEntry* entries, size_t count) {
    // Fixes the index while the stack grows by a function in each round.
    object = duk_normalize_index(ctx, object);
    for (size_t i = 0; i < count; ++i) {
        PushNative(ctx, entries[i].function, entries[i].arguments);
        duk_put_prop_string(ctx, object, entries[i].name);
    }
}

// One row of an accessor table: the script name, the NodeProperty passed as magic, and whether
// NodeSetter is attached. Two names may share a property, as data and nodeValue do.
struct AccessorEntry {
    const char* name;
    int property;
    bool writable;
};

void PutAccessors(duk_context* ctx, duk_idx_t object, const AccessorEntry* entries, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // DefineAccessor leaves the stack as deep as it found it, so a negative object index stays
        // right through the loop.
        DefineAccessor(ctx, object, entries[i].name, NodeGetter, entries[i].writable ? NodeSetter : nullptr,
                       entries[i].property);
    }
}

}  // namespace

// The length is passed explicitly, so a zero character inside the text does not end it.
void PushScriptString(duk_context* ctx, const std::wstring& text) {
    std::string bytes = Utf16ToScriptText(text);
    duk_push_lstring(ctx, bytes.data(), bytes.size());
}

// Text of any script value without changing the stack and without throwing. Strings are read in
// place; other values go through a conversion that may run the page's own toString.
std::wstring ScriptValueToString(duk_context* ctx, int stackIndex) {
    if (duk_is_string(ctx, stackIndex)) {
        duk_size_t length = 0;
        const char* bytes = duk_get_lstring(ctx, stackIndex, &length);
        return ScriptTextToUtf16(bytes, length);
    }
    // Works on a copy because the conversion replaces the value in its slot. The safe variant
    // gives the text of the error when the conversion itself throws.
    duk_dup(ctx, stackIndex);
    duk_size_t length = 0;
    const char* bytes = duk_safe_to_lstring(ctx, -1, &length);
    std::wstring text = ScriptTextToUtf16(bytes, length);
    duk_pop(ctx);
    return text;
}

// When Initialize fails, the half-built context is destroyed on return, and its destructor takes
// back through Release whatever was registered.
std::shared_ptr<ScriptContext> ScriptContext::Create(ScriptEnvironment& environment, const std::wstring& userAgent) {
    std::shared_ptr<ScriptContext> context(new ScriptContext(environment));
    if (!context->Initialize(userAgent)) return nullptr;
    return context;
}

ScriptContext::ScriptContext(ScriptEnvironment& environment) : environment_(environment) {}

ScriptContext::~ScriptContext() { Release(); }

// Builds the context in an order that later steps rely on: heap, thread and registration, record,
// window basics, prelude, prototypes, the document's wrapper, and last the window's relations.
bool ScriptContext::Initialize(const std::wstring& userAgent) {
    // The first context of the thread creates the heap and the two stash tables that later
    // contexts share.
    if (!g_heap.heap) {
        g_heap.heap = duk_create_heap(nullptr, nullptr, nullptr, nullptr, FatalHandler);
        if (!g_heap.heap) return false;
        duk_push_heap_stash(g_heap.heap);
        duk_push_object(g_heap.heap);
        duk_put_prop_string(g_heap.heap, -2, kStashContexts);
        duk_push_object(g_heap.heap);
        duk_put_prop_string(g_heap.heap, -2, kStashThreads);
        duk_pop(g_heap.heap);
    }
    // A thread of the heap with a global environment of its own; the stash keeps it.
    duk_context* heap = g_heap.heap;
    id_ = ++g_heap.nextId;
    // The new thread has its own global object and built-ins, so a variable set in one frame does
    // not appear in another, while values can still pass between them within one heap.
    duk_idx_t thread = duk_push_thread_new_globalenv(heap);
    duk_ = duk_get_context(heap, thread);
    duk_push_heap_stash(heap);
    duk_get_prop_string(heap, -1, kStashThreads);
    duk_dup(heap, thread);
    // From here on the stash holds the thread, and it may leave the heap's own stack.
    duk_put_prop_index(heap, -2, static_cast<duk_uarridx_t>(id_));
    duk_pop_3(heap);
    // Registered before the first native function is created, since PushNative looks the context
    // up by its thread.
    g_heap.byId[id_] = this;
    g_heap.byThread[duk_] = this;
    duk_context* ctx = duk_;

    duk_push_global_object(ctx);
    duk_idx_t global = duk_normalize_index(ctx, -1);

    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kStashContexts);
    // The stash belongs to the heap, so the record can be built from the new thread and read from
    // the others later.
    duk_push_object(ctx);  // the record
    for (const char* table : {kStashRefs, kStashNodes, kStashViews}) {
        duk_push_object(ctx);
        duk_put_prop_string(ctx, -2, table);
    }
    duk_dup(ctx, global);
    duk_put_prop_string(ctx, -2, kStashGlobal);
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(id_));
    // Leaves just the global object, at the index the following steps use.
    duk_set_top(ctx, global + 1);

    // As in browsers, window and self are the global object itself.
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
        {"remoteGet", NativeRemoteGet, 2},
        {"remoteNavigate", NativeRemoteNavigate, 2},
        {"accessDenied", NativeAccessDenied, 1},
    };
    // The name that errors in the prelude carry as their fileName. The compile call takes it off
    // the stack.
    duk_push_string(ctx, "prelude");
    // The source is a function in parentheses, so running it yields that function. The second call
    // below runs it with the native functions and the global object as its arguments.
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
    // The object of functions that the prelude returned. It goes into the record under
    // kStashRuntime, where DispatchEvent, RunTimer and PushWindow find it.
    duk_idx_t runtime = duk_normalize_index(ctx, -1);
    PushRecord(ctx);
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
    // Nodes share the window's event functions from the prelude, which work on whatever object
    // they are called on.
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
    // Element, text and document prototypes inherit from the node prototype, so they need to add
    // just what is their own.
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
        {"innerHTML", kInnerHTML, true},
        {"outerHTML", kOuterHTML, false},
        {"innerText", kInnerText, true},
        {"id", kId, true},
        {"className", kClassName, true},
        {"tagName", kTagName, false},
        {"children", kChildren, false},
        {"value", kValue, true},
        {"style", kStyle, false},
        {"checked", kCheckedProperty, true},
        {"contentWindow", kContentWindow, false},
    };
    PutAccessors(ctx, -1, kElementAccessors, sizeof(kElementAccessors) / sizeof(kElementAccessors[0]));
    duk_put_prop_string(ctx, protos, "element");

    // Adds nothing to the node prototype. PushNode picks it for what is neither an element nor a
    // document.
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
    // Stores the same location object that window.location returns, so setting its href navigates
    // from either place.
    duk_get_prop_string(ctx, global, "location");
    duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_ENUMERABLE);
    duk_put_prop_string(ctx, protos, "document");

    duk_push_object(ctx);  // style
    for (size_t i = 0; i < sizeof(kStyleProperties) / sizeof(kStyleProperties[0]); ++i) {
        // The loop index becomes the magic number with which StyleGetter and StyleSetter find
        // their row.
        DefineAccessor(ctx, -1, kStyleProperties[i][0], StyleGetter, StyleSetter, static_cast<int>(i));
    }
    DefineAccessor(ctx, -1, "cssText", StyleGetter, StyleSetter, kStyleCssText);
    duk_put_prop_string(ctx, protos, "style");

    duk_set_top(ctx, protos + 1);
    // Must happen before the first PushNode, which takes its prototypes from the record.
    duk_put_prop_string(ctx, stash, kStashProtos);

    PushNode(ctx, environment_.document().root());
    duk_put_prop_string(ctx, global, "document");

    // The window's relations to the other frames.
    static const struct {
        const char* name;
        int relation;
        bool replaceable;
    } kWindowRelations[] = {
        {"parent", kParent, true}, {"top", kTop, false},       {"frames", kFrames, true},
        {"length", kLength, true}, {"closed", kClosed, false}, {"frameElement", kFrameElement, false},
    };
    for (const auto& r : kWindowRelations) {
        // The properties marked replaceable get a setter that turns them into plain values; top,
        // closed and frameElement are read-only.
        DefineAccessor(ctx, global, r.name, WindowGetter, r.replaceable ? WindowReplace : nullptr, r.relation);
    }
    // Setup ends with an empty stack on the context's thread.
    duk_set_top(ctx, 0);
    UpdateFrameIndexes();
    return true;
}

// Cuts the context off from the heap; a second call does nothing. The order matters: attached
// objects go while the context still works, then it disappears from the lookups, and its stash
// entries go last.
void ScriptContext::Release() {
    if (!duk_) return;
    // Handlers first: they may hold values of this context.
    auto attachments = std::move(attachments_);
    // duk_ is still set, so ReleaseRetained works for whatever is destroyed here. Moving the list
    // out first keeps a destructor from meeting a vector that is being cleared.
    attachments.clear();
    binding_.reset();
    duk_context* ctx = duk_;
    // From here on the methods that test duk_ refuse to work.
    duk_ = nullptr;
    g_heap.byId.erase(id_);
    g_heap.byThread.erase(ctx);
    // Gives up the shared ownership of the wrapped nodes; those held by nothing else are
    // destroyed.
    wrappedNodes_.clear();
    duk_context* heap = g_heap.heap;
    // The last context takes the heap with it. Clearing the pointer lets the next Initialize build
    // a new one.
    if (g_heap.byId.empty()) {
        g_heap.heap = nullptr;
        duk_destroy_heap(heap);
        return;
    }
    // What other frames still hold of this context stays until the collector finds it unreachable; its
    // native functions do nothing from now on.
    duk_push_heap_stash(heap);
    // Works on the heap's initial thread, because removing the entry may make the context's own
    // thread collectable.
    for (const char* table : {kStashContexts, kStashThreads}) {
        duk_get_prop_string(heap, -1, table);
        duk_del_prop_index(heap, -1, static_cast<duk_uarridx_t>(id_));
        duk_pop(heap);
    }
    duk_pop(heap);
}

// Pushes one value. The stack goes from stash, contexts, record to record, contexts and then to
// the record alone. Callers check that the context is not released, since its entry is gone after
// that.
void ScriptContext::PushRecord(duk_context* ctx) const {
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kStashContexts);
    duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(id_));
    duk_replace(ctx, -3);
    duk_pop(ctx);
}

// Null for a released context, which is how functions and views that outlive it notice.
ScriptContext* ScriptContext::ById(int id) {
    auto it = g_heap.byId.find(id);
    return it == g_heap.byId.end() ? nullptr : it->second;
}

// Null for a thread that is not a context's own, such as a coroutine that script created.
ScriptContext* ScriptContext::OfThread(duk_context* ctx) {
    auto it = g_heap.byThread.find(ctx);
    return it == g_heap.byThread.end() ? nullptr : it->second;
}

// Stores the id and not a pointer, so that a function outliving its context finds nothing instead
// of a dangling pointer.
void ScriptContext::MarkOwned(duk_context* ctx, int stackIndex) const {
    duk_idx_t index = duk_normalize_index(ctx, stackIndex);
    duk_push_int(ctx, id_);
    duk_put_prop_string(ctx, index, kNativeOwner);
}

ScriptContext* ScriptContext::OwnerOfCallee(duk_context* ctx) {
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, kNativeOwner);
    // A function without the mark gives 0, which no context has as its id.
    int id = duk_get_int_default(ctx, -1, 0);
    duk_pop_2(ctx);
    return ById(id);
}

bool ScriptContext::CanAccess(const ScriptContext& target) const {
    if (&target == this || environment_.UniversalAccess()) return true;
    std::string origin = UrlOrigin(environment_.url());
    return !origin.empty() && origin == UrlOrigin(target.environment_.url());
}

// Pushes exactly one value: null for a missing or released window, the real global object when the
// viewer has access, and otherwise a restricted view.
void ScriptContext::PushWindow(duk_context* ctx, ScriptContext* viewer, ScriptContext* target) {
    if (!target || !target->valid() || !viewer || !viewer->valid()) {
        duk_push_null(ctx);
        return;
    }
    if (viewer->CanAccess(*target)) {
        PushGlobalOf(target, ctx);
        return;
    }
    // The viewer's one view of that window, made by its prelude.
    viewer->PushRecord(ctx);
    duk_get_prop_string(ctx, -1, kStashViews);
    // The view is cached per target, so that comparing the same foreign window twice gives equal
    // objects.
    if (!duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(target->id()))) {
        duk_pop(ctx);
        // On a miss the placeholder is dropped and the record lies below the table of views, at
        // -2. remoteWindow comes from the viewer's own prelude, so the natives behind the view
        // belong to the viewer.
        duk_get_prop_string(ctx, -2, kStashRuntime);
        duk_get_prop_string(ctx, -1, "remoteWindow");
        duk_remove(ctx, -2);
        duk_push_int(ctx, target->id());
        duk_call(ctx, 1);
        // One copy goes into the table, the other stays as the result.
        duk_dup(ctx, -1);
        duk_put_prop_index(ctx, -3, static_cast<duk_uarridx_t>(target->id()));
    }
    duk_replace(ctx, -3);
    duk_pop(ctx);
}

// Counts the iframe elements, whether or not a frame is running in them.
int ScriptContext::FrameCount() { return static_cast<int>(environment_.document().ElementsByTag(L"iframe").size()); }

// Null for an index out of range. The order is that of ElementsByTag, so it agrees with FrameCount
// and window[i].
ScriptContext* ScriptContext::FrameAt(int index) {
    std::vector<Node*> frames = environment_.document().ElementsByTag(L"iframe");
    if (index < 0 || index >= static_cast<int>(frames.size())) return nullptr;
    return environment_.ChildFrame(*frames[static_cast<size_t>(index)]);
}

void ScriptContext::UpdateFrameIndexes() {
    if (!duk_) return;
    int count = FrameCount();
    // Comparing the count is enough: the accessors look their frame up when read, so exchanging
    // one iframe for another needs no new property.
    if (count == indexedFrames_) return;
    duk_context* ctx = duk_;
    duk_idx_t top = duk_get_top(ctx);
    PushGlobalOf(this, ctx);
    // Handles just the difference. Going from 1 frame to 3 adds the properties 1 and 2; going back
    // from 3 to 1 deletes them in the loop after it.
    for (int i = indexedFrames_; i < count; ++i) {
        DefineAccessor(ctx, -1, std::to_string(i).c_str(), WindowIndexGetter, nullptr, i);
    }
    for (int i = count; i < indexedFrames_; ++i) duk_del_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
    indexedFrames_ = count;
    duk_set_top(ctx, top);
}

// Leaves one value on top: the compiled function, or the error when it returns false. A start line
// of 5 puts four line breaks in front, so the first line of code is reported as 5; start lines
// outside 2 to 99999 add none.
bool ScriptContext::PushCompiled(const std::wstring& code, const std::wstring& url, int startLine) {
    std::wstring source;
    // Duktape counts lines from 1: blank lines in front make error lines match the caller's numbering.
    if (startLine > 1 && startLine < 100000) source.assign(static_cast<size_t>(startLine - 1), L'\n');
    source += code;
    std::string bytes = Utf16ToScriptText(source);
    // The compile call takes the URL off the stack as file name, and ErrorFromStack later reads it
    // back as fileName.
    PushScriptString(duk_, url);
    return duk_pcompile_lstring_filename(duk_, 0, bytes.data(), bytes.size()) == 0;
}

// Leaves the script's result or its error on the stack for the caller to take. On a released
// context it returns false with nothing pushed.
bool ScriptContext::EvalOnStack(const std::wstring& code, const std::wstring& url, int startLine) {
    if (!duk_) return false;
    Scope scope(this);
    if (!PushCompiled(code, url, startLine)) return false;
    return duk_pcall(duk_, 0) == 0;
}

// For scripts whose result nobody needs: an error goes to the environment, and the stack ends at
// its earlier height.
bool ScriptContext::RunScript(const std::wstring& code, const std::wstring& url, int startLine) {
    if (!duk_) return false;
    Scope scope(this);
    duk_idx_t top = duk_get_top(duk_);
    bool ok = EvalOnStack(code, url, startLine);
    // The script may have caused the release of this very context. duk_ is null then, and the old
    // stack must not be touched.
    if (!ok && duk_) ReportErrorOnStack();
    if (duk_) duk_set_top(duk_, top);
    return ok;
}

// Expects the function, its this value and the arguments on the stack in that order; they are
// replaced by the result or, on false, by the error.
bool ScriptContext::CallOnStack(int argumentCount) {
    if (!duk_) return false;
    Scope scope(this);
    return duk_pcall_method(duk_, argumentCount) == 0;
}

// Reads the value on top and leaves it there. A thrown value that is not an object, such as a
// string, gives a message but no line or source.
PageScriptError ScriptContext::ErrorFromStack() {
    PageScriptError error;
    if (!duk_) return error;
    error.message = ScriptValueToString(duk_, -1);
    if (duk_is_object(duk_, -1)) {
        // Duktape's error objects offer lineNumber and fileName. Script can throw objects of its
        // own making, so the type is checked before use.
        duk_get_prop_string(duk_, -1, "lineNumber");
        error.line = duk_is_number(duk_, -1) ? duk_get_int(duk_, -1) : 0;
        duk_pop(duk_);
        duk_get_prop_string(duk_, -1, "fileName");
        if (duk_is_string(duk_, -1)) error.sourceUrl = ScriptValueToString(duk_, -1);
        duk_pop(duk_);
    }
    return error;
}

// The error stays on the stack, so callers that need the old height restore it themselves.
void ScriptContext::ReportErrorOnStack() {
    PageScriptError error = ErrorFromStack();
    Guarded([&] { environment_.ReportError(error); });
}

// Keeps a script value alive for C++ code by storing it in the context's record under a new
// number. The number must go to ReleaseRetained, or the value stays until the context is released.
int ScriptContext::Retain(duk_context* ctx, int stackIndex) {
    if (!duk_) return 0;
    // Fixed before PushRecord, which would shift what a negative index refers to.
    duk_idx_t index = duk_normalize_index(ctx, stackIndex);
    int ref = nextRef_++;
    PushRecord(ctx);
    duk_get_prop_string(ctx, -1, kStashRefs);
    duk_dup(ctx, index);
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(ref));
    duk_pop_2(ctx);
    return ref;
}

// Pushes one value in either case, so callers can count on the stack height. A number already
// released gives undefined.
void ScriptContext::PushRetained(duk_context* ctx, int ref) {
    if (!duk_) {
        duk_push_undefined(ctx);
        return;
    }
    PushRecord(ctx);
    duk_get_prop_string(ctx, -1, kStashRefs);
    duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(ref));
    duk_replace(ctx, -3);
    duk_pop(ctx);
}

void ScriptContext::ReleaseRetained(int ref) {
    if (!duk_ || ref <= 0) return;
    PushRecord(duk_);
    duk_get_prop_string(duk_, -1, kStashRefs);
    duk_del_prop_index(duk_, -1, static_cast<duk_uarridx_t>(ref));
    duk_pop_2(duk_);
}

// Pushes the node's wrapper and creates it on first use. Since later calls return the same object,
// comparisons hold, and listeners or properties that script put on it are found again.
void ScriptContext::PushNode(duk_context* ctx, Node* node) {
    if (!node || !duk_) {
        duk_push_null(ctx);
        return;
    }
    PushRecord(ctx);
    duk_get_prop_string(ctx, -1, kStashNodes);
    if (duk_get_prop_index(ctx, -1, node->serial())) {
        duk_replace(ctx, -3);
        duk_pop(ctx);
        return;
    }
    duk_pop(ctx);
    duk_push_object(ctx);
    duk_get_prop_string(ctx, -3, kStashProtos);
    // The choice follows the node's type; comments share the text prototype.
    const char* proto = node->IsElement() ? "element" : node->type() == Node::Type::Document ? "document" : "text";
    duk_get_prop_string(ctx, -1, proto);
    duk_set_prototype(ctx, -3);
    duk_pop(ctx);
    duk_push_uint(ctx, node->serial());
    duk_put_prop_string(ctx, -2, kNodeSerial);
    duk_dup(ctx, -1);
    // The table lies at -3, below the wrapper and its copy.
    duk_put_prop_index(ctx, -3, node->serial());
    // The wrapper holds a serial alone, so this shared pointer is what keeps the node alive. It
    // stays until Release, even when the node has left the document.
    wrappedNodes_[node->serial()] = node->shared_from_this();
    duk_replace(ctx, -3);
    duk_pop(ctx);
}

Node* ScriptContext::NodeAt(duk_context* ctx, int stackIndex) {
    if (!duk_ || !duk_is_object(ctx, stackIndex)) return nullptr;
    duk_get_prop_string(ctx, stackIndex, kNodeSerial);
    uint32_t serial = duk_is_number(ctx, -1) ? duk_get_uint(ctx, -1) : 0;
    duk_pop(ctx);
    // Only the wrapper itself carries the serial: style objects have it too but are not in the table
    // under their own identity, so compare with the cached wrapper (another document's nodes have
    // serials of their own, and fail here too).
    if (serial == 0) return nullptr;
    auto it = wrappedNodes_.find(serial);
    if (it == wrappedNodes_.end()) return nullptr;
    // An object made with Object.create(node) reads the serial through its prototype chain. It is
    // not the cached wrapper, so the comparison turns it away.
    duk_idx_t index = duk_normalize_index(ctx, stackIndex);
    PushNode(ctx, it->second.get());
    bool same = duk_strict_equals(ctx, index, -1) != 0;
    duk_pop(ctx);
    return same ? it->second.get() : nullptr;
}

// Finds just the nodes that PushNode has wrapped in this context; others give null.
std::shared_ptr<Node> ScriptContext::NodeBySerial(uint32_t serial) const {
    auto it = wrappedNodes_.find(serial);
    return it == wrappedNodes_.end() ? nullptr : it->second;
}

// Returns false when a handler prevented the default action. A released context gives true, so the
// caller goes on as if nobody objected.
bool ScriptContext::DispatchEvent(Node* target, const ScriptEventInit& init) {
    if (!duk_) return true;
    Scope scope(this);
    // A handler can drop the last outside reference to this context. The local one keeps the
    // object alive until duk_ has been checked below.
    std::shared_ptr<ScriptContext> keep = shared_from_this();
    duk_context* ctx = duk_;
    duk_idx_t top = duk_get_top(ctx);
    PushRecord(ctx);
    duk_get_prop_string(ctx, -1, kStashRuntime);
    duk_get_prop_string(ctx, -1, "fire");
    // The this value that a method call expects between the function and its arguments.
    duk_push_undefined(ctx);
    // No target means the window.
    if (target)
        PushNode(ctx, target);
    else
        duk_push_global_object(ctx);
    PushScriptString(ctx, init.type);
    duk_push_boolean(ctx, init.bubbles);
    duk_push_boolean(ctx, init.cancelable);
    // Extra fields such as numbers, flags and texts; the prelude's fire copies them onto the event
    // object before dispatch.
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
    // The five arguments are target, type, bubbles, cancelable and fields. Errors in the handlers
    // are caught in the prelude, one by one, so a failure here comes from the dispatch itself and
    // counts as not cancelled.
    if (duk_pcall_method(ctx, 5) != 0) {
        ReportErrorOnStack();
    } else {
        notCancelled = duk_to_boolean(ctx, -1) != 0;
    }
    if (duk_) duk_set_top(ctx, top);
    return notCancelled;
}

// Runs the callback kept in the prelude under this id. A cleared timer is no longer in that table,
// so its late call does nothing. An interval is posted again before its callback runs, and
// clearing it inside the callback still stops it.
void ScriptContext::RunTimer(int id) {
    if (!duk_) return;
    Scope scope(this);
    std::shared_ptr<ScriptContext> keep = shared_from_this();
    duk_context* ctx = duk_;
    duk_idx_t top = duk_get_top(ctx);
    PushRecord(ctx);
    duk_get_prop_string(ctx, -1, kStashRuntime);
    duk_get_prop_string(ctx, -1, "runTimer");
    duk_push_undefined(ctx);
    duk_push_int(ctx, id);
    if (duk_pcall_method(ctx, 1) != 0) ReportErrorOnStack();
    if (duk_) duk_set_top(ctx, top);
}

void ScriptContext::AddAttachment(std::unique_ptr<ScriptAttachment> attachment) {
    // On a released context the attachment is not kept and is destroyed when the function returns.
    if (duk_) attachments_.push_back(std::move(attachment));
}

// The innermost context, however it came to run.
ScriptContext* ScriptContext::Current() { return g_running.empty() ? nullptr : g_running.back().context; }

// The innermost context that was truly entered, passing over levels pushed with another kind of
// entry.
ScriptContext* ScriptContext::Entered() {
    for (auto it = g_running.rbegin(); it != g_running.rend(); ++it) {
        if (it->entry == Entry::Entered) return it->context;
    }
    return nullptr;
}

void ScriptContext::Push(ScriptContext* context, Entry entry) { g_running.push_back({context, entry}); }

// Removes the newest entry of the given context, which need not be the last one in the list. A
// context that is not there is ignored.
void ScriptContext::Pop(ScriptContext* context) {
    // Testing before the decrement lets the unsigned index count down to 0 without wrapping round.
    for (size_t i = g_running.size(); i-- > 0;) {
        if (g_running[i].context == context) {
            g_running.erase(g_running.begin() + static_cast<long>(i));
            return;
        }
    }
}

// Ties a running entry to a block of code, so it is removed on early returns as well.
ScriptContext::Scope::Scope(ScriptContext* context, Entry entry) : context_(context) { Push(context, entry); }
// Pop compares the pointer without following it, so it does not matter here whether the context
// still exists.
ScriptContext::Scope::~Scope() { Pop(context_); }

}  // namespace cef_engine
