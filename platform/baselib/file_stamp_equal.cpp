// Comparing two versions of a file as their stamps name them.
#include "platform/baselib/baselib.h"

extern "C" QB_API int qb_file_stamp_equal(const QB_FILE_STAMP* a, const QB_FILE_STAMP* b) {
    if (a == nullptr || b == nullptr)
        return 0;
    if (!a->exists || !b->exists)
        return a->exists == b->exists ? 1 : 0;
    return a->device == b->device && a->inode == b->inode && a->size == b->size &&
                   a->modified_ns == b->modified_ns && a->changed_ns == b->changed_ns
               ? 1
               : 0;
}
