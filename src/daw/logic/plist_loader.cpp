// The libplist functions the property list reader calls, each passed on to libplist loaded the
// first time one is called: only a Logic project holds property lists, and every command that
// starts would otherwise pay for loading the library. Without libplist nothing parses, so a
// property list reads as unreadable.
#include <plist/plist.h>

#include "platform/shared_library.h"

namespace {

// Stands in for libplist at link time: the extern "C" functions below bear the library's own
// names, so plist.cpp calls them as if linked to it. Each goes through plist(), which holds one
// table of function pointers, and forwards the call if its pointer is set. Otherwise it gives a
// result that plist.cpp already handles as nothing found. A function newly used by the reader
// needs both a pointer in the table and a forwarder.
struct Plist {
  // Must stay the first member: members are initialised in declaration order, and every pointer
  // below is looked up through it.
  dovrel::platform::SharedLibrary library{"libplist-2.0.so.3"};
  // Each member passes its own declared type as F, so the looked-up pointer can't differ in type
  // from the member.
  template <class F>
  F get(const char* name) const {
    return library.function<F>(name);
  }
  plist_t (*array_get_item)(plist_t,
                            uint32_t) = get<decltype(array_get_item)>("plist_array_get_item");
  uint32_t (*array_get_size)(plist_t) = get<decltype(array_get_size)>("plist_array_get_size");
  void (*dict_new_iter)(plist_t,
                        plist_dict_iter*) = get<decltype(dict_new_iter)>("plist_dict_new_iter");
  void (*dict_next_item)(plist_t, plist_dict_iter, char**,
                         plist_t*) = get<decltype(dict_next_item)>("plist_dict_next_item");
  void (*free)(plist_t) = get<decltype(free)>("plist_free");
  void (*from_memory)(const char*, uint32_t,
                      plist_t*) = get<decltype(from_memory)>("plist_from_memory");
  void (*from_xml)(const char*, uint32_t, plist_t*) = get<decltype(from_xml)>("plist_from_xml");
  void (*get_bool_val)(plist_t, uint8_t*) = get<decltype(get_bool_val)>("plist_get_bool_val");
  plist_type (*get_node_type)(plist_t) = get<decltype(get_node_type)>("plist_get_node_type");
  void (*get_real_val)(plist_t, double*) = get<decltype(get_real_val)>("plist_get_real_val");
  const char* (*get_string_ptr)(plist_t,
                                uint64_t*) = get<decltype(get_string_ptr)>("plist_get_string_ptr");
  void (*get_uint_val)(plist_t, uint64_t*) = get<decltype(get_uint_val)>("plist_get_uint_val");
  void (*to_xml)(plist_t, char**, uint32_t*) = get<decltype(to_xml)>("plist_to_xml");
  void (*to_xml_free)(char*) = get<decltype(to_xml_free)>("plist_to_xml_free");
};

// The local static is initialised once, even with several threads calling. A failed load is
// therefore not tried again while the process runs.
const Plist& plist() {
  static const Plist loaded;
  return loaded;
}

}  // namespace

extern "C" {

// convert skips a null item.
plist_t plist_array_get_item(plist_t node, uint32_t n) {
  return plist().array_get_item ? plist().array_get_item(node, n) : nullptr;
}

uint32_t plist_array_get_size(plist_t node) {
  return plist().array_get_size ? plist().array_get_size(node) : 0;
}

// The iterator is cleared because convert_dict tests it to decide whether to go on.
void plist_dict_new_iter(plist_t node, plist_dict_iter* iter) {
  if (plist().dict_new_iter) {
    plist().dict_new_iter(node, iter);
  } else {
    *iter = nullptr;
  }
}

// A null value is how convert_dict learns that the entries have ended; without it its loop would
// not stop.
void plist_dict_next_item(plist_t node, plist_dict_iter iter, char** key, plist_t* value) {
  if (plist().dict_next_item) {
    plist().dict_next_item(node, iter, key, value);
    return;
  }
  if (key) *key = nullptr;
  if (value) *value = nullptr;
}

void plist_free(plist_t node) {
  if (plist().free) plist().free(node);
}

// A null node makes read_checked_plist return none.
void plist_from_memory(const char* data, uint32_t length, plist_t* node) {
  if (plist().from_memory) {
    plist().from_memory(data, length, node);
  } else {
    *node = nullptr;
  }
}

void plist_from_xml(const char* xml, uint32_t length, plist_t* node) {
  if (plist().from_xml) {
    plist().from_xml(xml, length, node);
  } else {
    *node = nullptr;
  }
}

// Leaves value untouched without the library, so callers set it beforehand, as convert does with
// b. The real and integer getters below work the same way.
void plist_get_bool_val(plist_t node, uint8_t* value) {
  if (plist().get_bool_val) plist().get_bool_val(node, value);
}

// PLIST_NONE falls to the default case in convert, giving a value of kind Other.
plist_type plist_get_node_type(plist_t node) {
  return plist().get_node_type ? plist().get_node_type(node) : PLIST_NONE;
}

void plist_get_real_val(plist_t node, double* value) {
  if (plist().get_real_val) plist().get_real_val(node, value);
}

const char* plist_get_string_ptr(plist_t node, uint64_t* length) {
  return plist().get_string_ptr ? plist().get_string_ptr(node, length) : nullptr;
}

void plist_get_uint_val(plist_t node, uint64_t* value) {
  if (plist().get_uint_val) plist().get_uint_val(node, value);
}

// Both outputs are cleared, since callers test xml for null before using the text or freeing it.
void plist_to_xml(plist_t node, char** xml, uint32_t* length) {
  if (plist().to_xml) {
    plist().to_xml(node, xml, length);
    return;
  }
  *xml = nullptr;
  *length = 0;
}

// Text made by plist_to_xml goes back to the library that allocated it, not to the caller's free.
void plist_to_xml_free(char* xml) {
  if (plist().to_xml_free) plist().to_xml_free(xml);
}

}  // extern "C"
