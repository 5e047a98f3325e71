/*
 * Writes the script of one proxy class as text: a prototype function for each entry of the method
 * list, and an instance stored in Bridge.entry. The generated methods carry no logic and forward
 * to Bridge.invokeCallExec, where this.isPromise tells a plain call from one made through
 * promise(). The promise instance sits in Bridge.promiseEntry under the object name and is created
 * by the first promise() call.
 */
#include "JsProxyClassScript.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>

std::string NewJsProxyClassName() {
    GUID guid = {};
    if (FAILED(CoCreateGuid(&guid))) {
        // CoCreateGuid does not fail in practice; a zero GUID still gives a valid identifier.
        guid = GUID();
    }
    char buffer[64] = {};
    // The leading underscore keeps the name a valid identifier when the first hex digit is a
    // number.
    std::snprintf(buffer, sizeof(buffer), "_%08X_%04X%04x_%02X%02X%02X%02X_%02X%02X%02X%02X",
                  static_cast<unsigned>(guid.Data1), static_cast<unsigned>(guid.Data2),
                  static_cast<unsigned>(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                  guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return buffer;
}

namespace {

// "true" when the digits after the colon read as a non-zero number (no digits read as zero).
const char* FlagLiteral(const std::string& digits) {
    // strtol instead of atoi: same value for every ordinary number, no undefined overflow.
    return std::strtol(digits.c_str(), nullptr, 10) != 0 ? "true" : "false";
}

}  // namespace

std::string BuildJsProxyClassScriptNamed(const std::string& className, const std::string& objectName,
                                         const std::string& methodList) {
    const std::string& c = className;
    const std::string& n = objectName;
    std::string script;
    script.reserve(512 + methodList.size() * 4);
    script += "function " + c + "(){return this;};\n";
    script += c + ".prototype.isPromise = false;";
    script += c + ".prototype.promise = function(){";
    script += "var obj = Bridge.promiseEntry[\"" + n + "\"];";
    script += "if(obj){ return obj;}";
    // The instance is shared by object name, not by class, so a later class for the same object
    // still returns the first promise instance.
    script +=
        "else { obj = new " + c + "(); obj.isPromise = true; Bridge.promiseEntry[\"" + n + "\"] = obj; return obj;}";
    script += "};";

    std::string::size_type start = 0;
    // A semicolon ends an entry: "a:1;b:0" yields just a, and an empty list yields a class without
    // methods.
    for (std::string::size_type end = methodList.find(';', start); end != std::string::npos;
         start = end + 1, end = methodList.find(';', start)) {
        const std::string entry = methodList.substr(start, end - start);
        std::string name = entry;
        const char* flag = "true";
        const std::string::size_type colon = entry.find(':');
        // An entry without a colon is taken whole as the name and keeps the flag true;
        // "mouseDown:0" gives mouseDown and false.
        if (colon != std::string::npos && colon > 0) {
            flag = FlagLiteral(entry.substr(colon + 1));
            name = entry.substr(0, colon);
        }
        script += c + ".prototype." + name + "= function(param, callback){";
        script += "return Bridge.invokeCallExec(\"" + n + "\",\"" + name + "\", param, callback, this.isPromise, " +
                  flag + ");";
        script += "};";
    }

    script += "var entryObj = new " + c + "();";
    script += "Bridge.entry[\"" + n + "\"] = entryObj;";
    return script;
}

std::string BuildJsProxyClassScript(const std::string& objectName, const std::string& methodList) {
    return BuildJsProxyClassScriptNamed(NewJsProxyClassName(), objectName, methodList);
}
