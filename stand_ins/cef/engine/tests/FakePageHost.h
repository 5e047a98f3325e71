// A page host for tests: serves sub-resources from a table, records what the page reports and keeps
// posted timer tasks in a queue that the test runs. Single-threaded, owned by the test.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "PageEngine.h"

namespace cef_engine {

class FakePageHost : public PageHost {
public:
    bool FetchResource(const std::string& url, std::string& text) override {
        fetched.push_back(url);
        auto it = resources.find(url);
        if (it == resources.end()) return false;
        text = it->second;
        return true;
    }
    void OnContextCreated(Page& page) override {
        ++contextsCreated;
        if (onContextCreated) onContextCreated(page);
    }
    void OnContextReleased(Page& page) override {
        ++contextsReleased;
        if (onContextReleased) onContextReleased(page);
    }
    void OnUncaughtException(Page&, const PageScriptError& error) override { errors.push_back(error); }
    void OnOpenWindow(const std::string& url, const std::wstring& name, const std::wstring&) override {
        popups.emplace_back(url, name);
    }
    void OnNavigate(const std::string& url) override { navigations.push_back(url); }
    void OnConsoleMessage(const std::string& level, const std::wstring& message) override {
        if (level != "error") console.push_back(message);
    }
    void OnCursorChange(const std::string& cssCursor) override { cursors.push_back(cssCursor); }
    void OnRepaintNeeded() override { ++repaints; }
    void PostTask(std::function<void()> task, int delayMs) override { tasks.emplace_back(delayMs, task); }

    // Runs queued tasks (in order, including ones they post) until none is left or limit is reached.
    void RunTasks(int limit = 100) {
        while (!tasks.empty() && limit-- > 0) {
            auto task = tasks.front().second;
            tasks.pop_front();
            task();
        }
    }

    std::map<std::string, std::string> resources;
    std::vector<std::string> fetched;
    std::function<void(Page&)> onContextCreated;
    std::function<void(Page&)> onContextReleased;
    int contextsCreated = 0;
    int contextsReleased = 0;
    std::vector<PageScriptError> errors;
    std::vector<std::pair<std::string, std::wstring>> popups;
    std::vector<std::string> navigations;
    std::vector<std::wstring> console;
    std::vector<std::string> cursors;
    int repaints = 0;
    std::deque<std::pair<int, std::function<void()>>> tasks;
};

}  // namespace cef_engine
