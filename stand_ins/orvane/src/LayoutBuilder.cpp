/*
 * Parses layout JSON into a tree of controls and the settings of its window. Build reads the
 * window object into info, then BuildElement creates the root through the engine's CreateControl,
 * sets its owner and attributes, and calls itself for the children. Unfinished controls sit in a
 * unique_ptr until they are handed to a parent or the caller, so an early return frees them. A
 * child that cannot be built is skipped without failing the rest, but a root that cannot be built
 * makes Build return NULL.
 */
#include "LayoutBuilder.h"

#include <json/json.h>

#include <memory>

#include "orvane/Charset.h"
#include "orvane/UIEngine.h"

namespace {

// Attribute text of a JSON value: strings as they are, numbers and booleans as text; others none.
bool ValueText(const Json::Value& value, std::wstring& text) {
    if (value.isString()) {
        text = Charset::UTF8ToUnicode(value.asString());
    } else if (value.isBool()) {
        text = value.asBool() ? L"true" : L"false";
    } else if (value.isInt64()) {
        // A number such as 3.0 also counts as an integer here and becomes "3".
        text = std::to_wstring(value.asInt64());
    } else if (value.isUInt64()) {
        // Reached for values above the signed 64-bit range.
        text = std::to_wstring(value.asUInt64());
    } else if (value.isDouble()) {
        text = Charset::UTF8ToUnicode(value.asString());
    } else {
        return false;
    }
    return true;
}

void Trace(const std::wstring& text) { OutputDebugStringW((L"Orvane layout: " + text + L"\n").c_str()); }

// One element: {"class": ..., "children": [...], <attribute>: <value>, ...}. Elements of an unknown
// class are left out together with their children.
CControlUI* BuildElement(const Json::Value& element, CWindowUI* window, CContainerUI* parent) {
    if (!element.isObject()) return NULL;
    const Json::Value& children = element["children"];
    std::wstring className = children.isArray() ? L"Container" : L"Control";
    // ValueText leaves className alone when it fails, so a class that is null or an object keeps
    // the default.
    if (element.isMember("class")) ValueText(element["class"], className);
    std::unique_ptr<CControlUI> control(GetUIEngine()->CreateControl(className.c_str()));
    if (!control) {
        Trace(L"unknown control class " + className);
        return NULL;
    }
    control->SetOwner(window, parent);
    // The names come in sorted order, not in the order of the text, so an attribute cannot count
    // on being set after one written before it.
    for (const std::string& key : element.getMemberNames()) {
        if (key == "class" || key == "children") continue;
        std::wstring value;
        if (!ValueText(element[key], value)) continue;
        control->SetAttribute(Charset::UTF8ToUnicode(key).c_str(), value.c_str());
    }
    if (children.isArray()) {
        CContainerUI* container = dynamic_cast<CContainerUI*>(control.get());
        if (container == NULL) {
            Trace(L"children of a control that holds none: " + className);
        } else {
            for (const Json::Value& child : children) {
                if (CControlUI* made = BuildElement(child, window, container)) container->Add(made);
            }
        }
    }
    return control.release();
}

}  // namespace

CContainerUI* LayoutBuilder::Build(const std::string& json, CWindowUI* window, LayoutWindowInfo& info) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value doc;
    std::string errors;
    if (!reader->parse(json.data(), json.data() + json.size(), &doc, &errors) || !doc.isObject()) {
        Trace(L"not a layout: " + Charset::UTF8ToUnicode(errors));
        return NULL;
    }
    const Json::Value& windowInfo = doc["window"];
    if (windowInfo.isObject()) {
        std::wstring text;
        if (ValueText(windowInfo["size"], text)) {
            int w = 0, h = 0;
            // "800,600" sets 800 by 600; "800" or "0,600" leaves info.size as the caller had it.
            if (swscanf(text.c_str(), L"%d,%d", &w, &h) == 2 && w > 0 && h > 0) info.size = {w, h};
        }
        if (ValueText(windowInfo["title"], text)) info.title = text;
        if (ValueText(windowInfo["bkcolor"], text)) CControlUI::ParseColor(text.c_str(), info.bkColor);
        if (ValueText(windowInfo["layered"], text)) info.layered = text == L"true" || text == L"1";
    }
    if (!doc["root"].isObject()) {
        Trace(L"layout without a root element");
        return NULL;
    }
    // When this fails, info may already hold the window settings.
    std::unique_ptr<CControlUI> root(BuildElement(doc["root"], window, NULL));
    if (!root) return NULL;
    CContainerUI* container = dynamic_cast<CContainerUI*>(root.get());
    if (container) {
        // Both pointers name the same object, so root lets go before container is returned.
        root.release();
        return container;
    }
    // A single control as the root gets a container around it.
    std::unique_ptr<CContainerUI> wrapper(new CContainerUI());
    wrapper->SetOwner(window, NULL);
    wrapper->Add(root.release());
    return wrapper.release();
}
