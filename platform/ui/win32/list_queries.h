/* Questions a list control of the Windows back end answers, with no pointer
 * in them, so that a test in another process may ask them too.  They read
 * what the last painting of the list saw. */
#ifndef QB_UI_WIN32_LIST_QUERIES_H
#define QB_UI_WIN32_LIST_QUERIES_H

enum {
    /* Result: the number of nodes in the list. */
    UI_MSG_LIST_GET_COUNT = 0x0660,
    /* wparam: a row's index from the list's head.  Result: its UI_NODE_*
     * bits, or -1 for no such row. */
    UI_MSG_LIST_GET_ROW_STATE = 0x0661,
    /* Result: the index of the first row shown. */
    UI_MSG_LIST_GET_TOP = 0x0662
};

#endif
