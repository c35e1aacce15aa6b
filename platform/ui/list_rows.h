// What every back end's list control keeps of its rows and does with them:
// the walk of the owner's list under the owner's lock, the remembered nodes
// looked up among the walked ones (and forgotten when absent), the first row
// shown, selection and focus.  Plain records and arithmetic on the nodes'
// flags; no system call.
#pragma once

#include <vector>

#include "platform/ui/list_control.h"

namespace qui_common {

struct ListRows {
    UI_LIST_DESCRIPTION desc{};
    UI_LIST_LOCK_FN lock = nullptr;
    UI_LIST_LOCK_FN unlock = nullptr;
    int top = 0;
    // Remembered nodes: compared with the nodes of a walk, never followed.
    const LIST_NODE* current = nullptr;
    const LIST_NODE* anchor = nullptr;
    bool focus_pending = false;
};

// Holds the owner's lock, when it gave one, for as long as it lives.
class OwnerLock {
  public:
    explicit OwnerLock(const ListRows& s);
    ~OwnerLock();
    OwnerLock(const OwnerLock&) = delete;
    OwnerLock& operator=(const OwnerLock&) = delete;

  private:
    UI_LIST_LOCK_FN unlock_;
};

// The nodes of the list from its head; only under the owner's lock.
std::vector<LIST_NODE*> collect(const ListRows& s);
int index_of(const std::vector<LIST_NODE*>& nodes, const LIST_NODE* node);
int focus_index(const std::vector<LIST_NODE*>& nodes);

void clamp_top(ListRows& s, int count, int visible);

// The walk that drawing starts with, under the owner's lock: the nodes, the
// remembered ones looked up among them, a pending "make current" applied and
// the first row shown kept within the list.
std::vector<LIST_NODE*> walk_for_drawing(ListRows& s, int visible);

// A click on a row of the walked nodes: the selection as the modifiers say,
// the focus, the anchor of a later Shift-click, the row scrolled into view.
// The node clicked, or null (and nothing changed) for a row not there.
LIST_NODE* click_row(ListRows& s, const std::vector<LIST_NODE*>& nodes, int row, bool shift,
                     bool ctrl, int visible);

} // namespace qui_common
