/*
 * Finds the elements below a node that match a CSS selector made of tags, ids, classes, attribute
 * tests, descendant blanks and comma groups. QuerySelectorAll first parses the whole text into
 * groups, each a chain of Compound values in written order, and reports an invalid selector before
 * looking at the tree. Collect then walks the tree and tests each node against the chains, from
 * the last compound backwards.
 */
#include "DomSelector.h"

#include "Dom.h"
#include "TextCodec.h"

namespace cef_engine {
namespace {

struct Compound {
    std::wstring tag;  // empty or "*": any
    std::wstring id;
    std::vector<std::wstring> classes;
    // The flag separates [a], which only asks for the attribute, from [a=""], which asks for an
    // empty value.
    std::vector<std::pair<std::wstring, std::pair<bool, std::wstring>>> attributes;  // name, (has value, value)
};

bool IsNameChar(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'_' ||
           c > 0x7F;
}

// Reads one blank-free piece such as div.a#b. A tag or star can only come first; after it each
// part needs its mark, so "*div", ":hover" and a lone ">" return false and make the selector
// invalid.
bool ParseCompound(const std::wstring& text, Compound& out) {
    size_t i = 0;
    auto name = [&]() {
        size_t start = i;
        while (i < text.size() && IsNameChar(text[i])) ++i;
        return text.substr(start, i - start);
    };
    if (i < text.size() && text[i] == L'*') {
        // The star leaves tag empty, which Matches takes as no restriction.
        ++i;
    } else if (i < text.size() && IsNameChar(text[i])) {
        out.tag = AsciiLower(name());
    }
    while (i < text.size()) {
        wchar_t c = text[i++];
        if (c == L'#') {
            out.id = name();
            if (out.id.empty()) return false;
        } else if (c == L'.') {
            std::wstring cls = name();
            if (cls.empty()) return false;
            out.classes.push_back(cls);
        } else if (c == L'[') {
            size_t close = text.find(L']', i);
            if (close == std::wstring::npos) return false;
            std::wstring inside = text.substr(i, close - i);
            i = close + 1;
            size_t eq = inside.find(L'=');
            if (eq == std::wstring::npos) {
                out.attributes.push_back({AsciiLower(inside), {false, L""}});
            } else {
                std::wstring value = inside.substr(eq + 1);
                // Strips one pair of equal quotes: "x" in quotes becomes x. The size test keeps a
                // single quote mark from counting as both ends.
                if (value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') && value.back() == value[0]) {
                    value = value.substr(1, value.size() - 2);
                }
                out.attributes.push_back({AsciiLower(inside.substr(0, eq)), {true, value}});
            }
        } else {
            return false;
        }
    }
    return true;
}

// Compares whole blank-separated words, case included, so btn is not found in "btn-big".
bool HasClass(const Node& node, const std::wstring& cls) {
    std::wstring classes = node.GetAttribute(L"class");
    size_t i = 0;
    while (i < classes.size()) {
        while (i < classes.size() && (classes[i] == L' ' || classes[i] == L'\t' || classes[i] == L'\n')) ++i;
        size_t start = i;
        while (i < classes.size() && classes[i] != L' ' && classes[i] != L'\t' && classes[i] != L'\n') ++i;
        if (i > start && classes.compare(start, i - start, cls) == 0 && i - start == cls.size()) return true;
    }
    return false;
}

bool Matches(const Node& node, const Compound& c) {
    // Also turns down the Document node, which MatchesChain reaches at the top of each attached
    // ancestor path.
    if (!node.IsElement()) return false;
    if (!c.tag.empty() && node.tag() != c.tag) return false;
    if (!c.id.empty() && (!node.HasAttribute(L"id") || node.GetAttribute(L"id") != c.id)) return false;
    for (const auto& cls : c.classes) {
        if (!HasClass(node, cls)) return false;
    }
    for (const auto& a : c.attributes) {
        if (!node.HasAttribute(a.first)) return false;
        if (a.second.first && node.GetAttribute(a.first) != a.second.second) return false;
    }
    return true;
}

// Descendant chain: the last compound matches the node, the others some ancestors in order.
bool MatchesChain(const Node& node, const std::vector<Compound>& chain) {
    if (chain.empty() || !Matches(node, chain.back())) return false;
    // k counts the compounds still to be found above the node. Taking the nearest fitting ancestor
    // is enough, since whatever lies above a farther one also lies above it. For "div .a span",
    // the span is tested first, then the climb looks for .a and after that for div.
    size_t k = chain.size() - 1;
    for (const Node* a = node.parent(); a && k > 0; a = a->parent()) {
        if (Matches(*a, chain[k - 1])) --k;  // ancestors outside the scope count too, as in browsers
    }
    return k == 0;
}

void Collect(const Node& node, const std::vector<std::vector<Compound>>& groups, std::vector<Node*>& out) {
    for (const auto& child : node.children()) {
        for (const auto& chain : groups) {
            if (MatchesChain(*child, chain)) {
                out.push_back(child.get());
                // One matching group is enough; going on would list a node twice for "div, .a"
                // when it fits both. Pushing a node before descending gives tree order, and scope
                // itself is not tested.
                break;
            }
        }
        Collect(*child, groups, out);
    }
}

}  // namespace

std::vector<Node*> QuerySelectorAll(Node& scope, const std::wstring& selector, bool& valid) {
    // Set first so that each early return reports an invalid selector. An empty result with valid
    // true means that nothing matched.
    valid = false;
    std::vector<std::vector<Compound>> groups;
    size_t start = 0;
    // The <= lets an empty last group be seen: for "a," start becomes 2, equal to the size, and
    // the empty chain makes the selector invalid. An empty selector fails the same way.
    while (start <= selector.size()) {
        size_t comma = selector.find(L',', start);
        if (comma == std::wstring::npos) comma = selector.size();
        std::wstring group = selector.substr(start, comma - start);
        std::vector<Compound> chain;
        size_t i = 0;
        while (i < group.size()) {
            while (i < group.size() && (group[i] == L' ' || group[i] == L'\t' || group[i] == L'\n')) ++i;
            size_t end = i;
            while (end < group.size() && group[end] != L' ' && group[end] != L'\t' && group[end] != L'\n') ++end;
            if (end > i) {
                Compound compound;
                if (!ParseCompound(group.substr(i, end - i), compound)) return {};
                chain.push_back(compound);
            }
            i = end;
        }
        if (chain.empty()) return {};
        groups.push_back(chain);
        start = comma + 1;
    }
    valid = true;
    std::vector<Node*> out;
    Collect(scope, groups, out);
    return out;
}

}  // namespace cef_engine
