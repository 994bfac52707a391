#ifndef IQ_CJSON_UTILS_H
#define IQ_CJSON_UTILS_H

/*
 * JSON Pointer (RFC 6901) lookup and JSON Patch (RFC 6902) application and
 * generation over cJSON trees.
 *
 * Every node handed back is made by cJSON's own functions: release it with
 * cJSON_Delete. No function changes its const inputs; failures come back as
 * NULL or a non-zero code, never as an exception.
 */

#include <cjson/cJSON.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of cJSONUtils_ApplyPatches. */
enum cJSONUtils_PatchResult {
    CJSONUTILS_PATCH_OK = 0,
    CJSONUTILS_PATCH_NOT_AN_ARRAY_OR_OBJECT = 1, /* patches not an array, or an op not an object */
    CJSONUTILS_PATCH_BAD_PATH = 2,               /* "path" missing, not a string or not a pointer */
    CJSONUTILS_PATCH_BAD_OP = 3,                 /* "op" missing or not add/remove/replace */
    CJSONUTILS_PATCH_MISSING_VALUE = 7,          /* add/replace without "value" */
    CJSONUTILS_PATCH_NO_PARENT = 9,              /* parent missing or not a container */
    CJSONUTILS_PATCH_INDEX_PAST_END = 10,        /* array index beyond the last usable position */
    CJSONUTILS_PATCH_BAD_INDEX = 11,             /* array index not a plain decimal number */
    CJSONUTILS_PATCH_NO_TARGET = 13,             /* remove/replace of a missing member, or remove of "" */
    CJSONUTILS_PATCH_NO_MEMORY = 20
};

/* Node at `pointer` under `object`, member names matched with exact case; NULL when absent. */
cJSON *cJSONUtils_GetPointerCaseSensitive(cJSON *object, const char *pointer);

/*
 * Applies the add/remove/replace ops of `patches` to `object` in order and stops at the
 * first failing op (earlier ops stay applied). Member names are looked up exactly first,
 * then ignoring ASCII case. `patches` is never modified. Returns 0 or a result code.
 */
int cJSONUtils_ApplyPatches(cJSON *object, const cJSON *patches);

/* As cJSONUtils_ApplyPatches, with member names matched exactly only. */
int cJSONUtils_ApplyPatchesCaseSensitive(cJSON *object, const cJSON *patches);

/*
 * A new patch array that turns `from` into `to`, or NULL when either is NULL or memory
 * runs out. Object members are paired by name ignoring case (names differing only in
 * case pair with their exact twin) and ops come in that name order. Neither input changes.
 */
cJSON *cJSONUtils_GeneratePatches(cJSON *from, cJSON *to);

/* The same generator; the inputs keep their member order. */
cJSON *cJSONUtils_GeneratePatchesNoSort(cJSON *from, cJSON *to);

#ifdef __cplusplus
}
#endif

#endif
