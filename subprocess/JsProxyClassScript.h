// Builds the JavaScript proxy class that "require" hands to the page for one host object.
// Pure text functions; called on the renderer thread, no state of their own.
#pragma once

#include <string>

// A fresh class name made from a new GUID: "_XXXXXXXX_XXXXxxxx_XXXXXXXX_XXXXXXXX" (36 characters).
std::string NewJsProxyClassName();

// The proxy-class script for the host object `objectName` whose methods are listed in `methodList`
// ("name:digit;" entries), with the class named `className`.
std::string BuildJsProxyClassScriptNamed(const std::string& className, const std::string& objectName,
                                         const std::string& methodList);

// The same under a new class name, so every call defines a class of its own.
std::string BuildJsProxyClassScript(const std::string& objectName, const std::string& methodList);
