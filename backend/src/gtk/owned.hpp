// An owned reference to a GObject, for what g_autoptr cannot hold: members, captures and values
// that move. The reference is released when its owner goes, as g_autoptr releases a local's.
#pragma once

#include <glib-object.h>

#include <memory>

namespace tessan::gtk {

struct ObjectUnref {
  // The one release of an owned reference; everything else holds it through Owned or g_autoptr.
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <class T>
using Owned = std::unique_ptr<T, ObjectUnref>;

}  // namespace tessan::gtk
