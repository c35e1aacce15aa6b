/* The record a list control asks its parent to fill (UI_MSG_LIST_DESCRIBE,
 * message 1611).  Its layout is fixed by the 32-bit window layer. */
#ifndef QB_UI_LIST_DESCRIPTION_H
#define QB_UI_LIST_DESCRIPTION_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UI_LIST_DESCRIPTION {
    void* list;        /* offset 0: the base-library list to show */
    intptr_t reserved; /* offset 4: 0 */
    void* draw;        /* offset 8: row drawing procedure */
    intptr_t options;  /* offset 12 */
    void* host_value;  /* offset 16: host_get_value(4) */
    void* window;      /* offset 20: owner dialog */
} UI_LIST_DESCRIPTION;

#ifdef __cplusplus
}
static_assert(offsetof(UI_LIST_DESCRIPTION, draw) == 2 * sizeof(void*), "draw after two words");
static_assert(offsetof(UI_LIST_DESCRIPTION, window) == 5 * sizeof(void*), "window is word 5");
#endif

#endif
