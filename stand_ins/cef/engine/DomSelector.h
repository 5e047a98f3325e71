// CSS selectors for querySelector/querySelectorAll: groups (","), descendant combinators (blank) and
// compound selectors of tag, "*", #id, .class, [attr] and [attr=value]. Free functions, renderer thread.
#pragma once

#include <string>
#include <vector>

namespace cef_engine {

class Node;

// The elements below scope (not scope itself) that match selector, in tree order. valid is false for
// a selector this engine cannot read.
std::vector<Node*> QuerySelectorAll(Node& scope, const std::wstring& selector, bool& valid);

}  // namespace cef_engine
