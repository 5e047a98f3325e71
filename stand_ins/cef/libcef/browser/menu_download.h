// The context-menu model and parameters and the download objects handed to clients on the UI thread.
#pragma once

#include <string>
#include <vector>

#include "include/cef_context_menu_handler.h"
#include "include/cef_download_handler.h"
#include "include/cef_menu_model.h"

namespace cef_stand_in {

// UI thread only.
class CefMenuModelImpl : public CefMenuModel {
public:
    bool Clear() OVERRIDE {
        items_.clear();
        return true;
    }
    int GetCount() OVERRIDE { return static_cast<int>(items_.size()); }
    // Separators carry the id -1, so GetCommandIdAt gives -1 for a separator as well as for a bad
    // index; GetTypeAt tells them apart.
    bool AddSeparator() OVERRIDE { return Insert(GetCount(), -1, CefString(), MENUITEMTYPE_SEPARATOR); }
    bool AddItem(int command_id, const CefString& label) OVERRIDE {
        return Insert(GetCount(), command_id, label, MENUITEMTYPE_COMMAND);
    }
    bool AddCheckItem(int command_id, const CefString& label) OVERRIDE {
        return Insert(GetCount(), command_id, label, MENUITEMTYPE_CHECK);
    }
    // Inserts before the item now at index; an index equal to the count appends.
    bool InsertItemAt(int index, int command_id, const CefString& label) OVERRIDE {
        return Insert(index, command_id, label, MENUITEMTYPE_COMMAND);
    }
    // An unknown id becomes index -1, which RemoveAt refuses, so the result is false and the menu
    // is unchanged.
    bool Remove(int command_id) OVERRIDE { return RemoveAt(GetIndexOf(command_id)); }
    bool RemoveAt(int index) OVERRIDE {
        if (index < 0 || index >= GetCount()) return false;
        items_.erase(items_.begin() + index);
        return true;
    }
    // Ids are not checked for duplicates when items are added. The first match wins, so the
    // methods that take a command id act on the topmost item with that id.
    int GetIndexOf(int command_id) OVERRIDE {
        for (int i = 0; i < GetCount(); ++i) {
            if (items_[i].id == command_id) return i;
        }
        return -1;
    }
    int GetCommandIdAt(int index) OVERRIDE { return Valid(index) ? items_[index].id : -1; }
    // The lookups by id pass GetIndexOf's result on unchecked; -1 fails Valid in the indexed
    // version, which then returns the empty default.
    CefString GetLabel(int command_id) OVERRIDE { return GetLabelAt(GetIndexOf(command_id)); }
    CefString GetLabelAt(int index) OVERRIDE { return Valid(index) ? items_[index].label : CefString(); }
    MenuItemType GetType(int command_id) OVERRIDE { return GetTypeAt(GetIndexOf(command_id)); }
    MenuItemType GetTypeAt(int index) OVERRIDE { return Valid(index) ? items_[index].type : MENUITEMTYPE_NONE; }
    // An unknown id reads as disabled, just like an item that was switched off.
    bool IsEnabled(int command_id) OVERRIDE {
        int i = GetIndexOf(command_id);
        return Valid(i) && items_[i].enabled;
    }
    bool SetEnabled(int command_id, bool enabled) OVERRIDE {
        int i = GetIndexOf(command_id);
        if (!Valid(i)) return false;
        items_[i].enabled = enabled;
        return true;
    }

private:
    // One menu entry. Its position is its place in items_, so inserting or removing an entry
    // shifts the indexes of those after it.
    struct Item {
        int id;
        CefString label;
        MenuItemType type;
        bool enabled;
    };
    bool Valid(int index) const { return index >= 0 && index < static_cast<int>(items_.size()); }
    // All additions end here. The upper bound is inclusive, unlike in Valid: with 3 items, 0 to 3
    // are accepted and 3 appends. New items start enabled.
    bool Insert(int index, int id, const CefString& label, MenuItemType type) {
        if (index < 0 || index > GetCount()) return false;
        items_.insert(items_.begin() + index, Item{id, label, type, true});
        return true;
    }
    std::vector<Item> items_;
    IMPLEMENT_REFCOUNTING(CefMenuModelImpl);
};

// UI thread, during the context-menu callbacks.
class CefContextMenuParamsImpl : public CefContextMenuParams {
public:
    // Only the position and the page's URL vary. The remaining getters describe a click on plain
    // page content: no link, no image or other media, no selection and nothing editable.
    CefContextMenuParamsImpl(int x, int y, const CefString& pageUrl) : x_(x), y_(y), page_url_(pageUrl) {}
    int GetXCoord() OVERRIDE { return x_; }
    int GetYCoord() OVERRIDE { return y_; }
    TypeFlags GetTypeFlags() OVERRIDE { return CM_TYPEFLAG_PAGE; }
    CefString GetLinkUrl() OVERRIDE { return CefString(); }
    CefString GetUnfilteredLinkUrl() OVERRIDE { return CefString(); }
    CefString GetSourceUrl() OVERRIDE { return CefString(); }
    bool HasImageContents() OVERRIDE { return false; }
    CefString GetPageUrl() OVERRIDE { return page_url_; }
    CefString GetFrameUrl() OVERRIDE { return CefString(); }
    CefString GetFrameCharset() OVERRIDE { return "UTF-8"; }
    MediaType GetMediaType() OVERRIDE { return CM_MEDIATYPE_NONE; }
    MediaStateFlags GetMediaStateFlags() OVERRIDE { return CM_MEDIAFLAG_NONE; }
    CefString GetSelectionText() OVERRIDE { return CefString(); }
    CefString GetMisspelledWord() OVERRIDE { return CefString(); }
    bool GetDictionarySuggestions(std::vector<CefString>& suggestions) OVERRIDE {
        // Emptied even though the answer is false, so the caller is not left with entries from an
        // earlier use of the vector.
        suggestions.clear();
        return false;
    }
    bool IsEditable() OVERRIDE { return false; }
    bool IsSpellCheckEnabled() OVERRIDE { return false; }
    EditStateFlags GetEditStateFlags() OVERRIDE { return CM_EDITFLAG_NONE; }

private:
    int x_, y_;
    CefString page_url_;
    IMPLEMENT_REFCOUNTING(CefContextMenuParamsImpl);
};

// A snapshot of one download, made on the UI thread for one callback.
class CefDownloadItemImpl : public CefDownloadItem {
public:
    bool IsValid() OVERRIDE { return true; }
    bool IsInProgress() OVERRIDE { return in_progress_; }
    bool IsComplete() OVERRIDE { return complete_; }
    bool IsCanceled() OVERRIDE { return canceled_; }
    // Speed is not measured; clients get 0 even while a download is running.
    int64 GetCurrentSpeed() OVERRIDE { return 0; }
    // Multiplying first keeps the fraction that integer division would lose: 50 of 200 bytes gives
    // 5000 / 200 = 25, whereas 50 / 200 would be 0. Without a positive total there is no
    // percentage, and -1 says so.
    int GetPercentComplete() OVERRIDE { return total_ > 0 ? static_cast<int>(received_ * 100 / total_) : -1; }
    int64 GetTotalBytes() OVERRIDE { return total_; }
    int64 GetReceivedBytes() OVERRIDE { return received_; }
    CefTime GetStartTime() OVERRIDE { return start_; }
    CefTime GetEndTime() OVERRIDE { return end_; }
    CefString GetFullPath() OVERRIDE { return full_path_; }
    uint32 GetId() OVERRIDE { return id_; }
    CefString GetURL() OVERRIDE { return url_; }
    // Gives the same address as GetURL, since the item holds only one.
    CefString GetOriginalUrl() OVERRIDE { return url_; }
    CefString GetSuggestedFileName() OVERRIDE { return suggested_; }
    CefString GetContentDisposition() OVERRIDE { return disposition_; }
    CefString GetMimeType() OVERRIDE { return mime_; }

    // The data members are public so that the code making the snapshot can fill them in directly.
    // The getters only read them, and nothing here checks that the three state flags agree with
    // each other.
    bool in_progress_ = false, complete_ = false, canceled_ = false;
    // A total left at 0 makes GetPercentComplete answer -1.
    int64 total_ = 0, received_ = 0;
    CefTime start_, end_;
    CefString full_path_, url_, suggested_, disposition_, mime_;
    uint32 id_ = 0;

private:
    IMPLEMENT_REFCOUNTING(CefDownloadItemImpl);
};

}  // namespace cef_stand_in
