// The RGB-to-XY fit: its samples and settings, and the bridge to the script in
// the embedded Python interpreter.
//
// The interpreter starts once per process, from the first caller's thread, which
// then gives up the interpreter lock; it is never finalised. Every call holds
// the lock (with a thread state of its own thread) from the import to the last
// reference it drops, so calls from any number of threads take turns.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "calibration/awb/awbcalibrator.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace awb_calib {

namespace {

constexpr const char* kModule = "rgb2xyMatrixCalib";
constexpr const char* kFunction = "rgb2xyMatrixCalib";
// A relative path, so Python resolves it against the working directory the process has when the
// import runs.
constexpr const char* kScriptFolder = "./DLLs/";

std::once_flag g_start;

// Runs at most once, through g_start. Afterwards Py_IsInitialized tells the caller whether an
// interpreter exists.
void startInterpreter() {
  if (Py_IsInitialized()) return;  // the host runs one already and keeps its lock as it is
  Py_InitializeEx(0);             // no signal handlers of Python's own
  // Py_InitializeEx leaves this thread holding the interpreter lock. If it were kept,
  // PyGILState_Ensure on another thread would wait for ever.
  if (Py_IsInitialized()) PyEval_SaveThread();
}

// Owns one reference.
class Ref {
 public:
  explicit Ref(PyObject* object = nullptr) : object_(object) {}
  ~Ref() { Py_XDECREF(object_); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  PyObject* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  PyObject* object_;
};

// Leaves no exception of its own pending. Null gives an empty string, which takeError uses to
// leave out the ": " part.
std::string textOf(PyObject* object) {
  if (!object) return std::string();
  Ref text(PyObject_Str(object));
  if (!text) {
    PyErr_Clear();
    return "?";
  }
  const char* utf8 = PyUnicode_AsUTF8(text.get());
  if (!utf8) {
    PyErr_Clear();
    return "?";
  }
  // The characters belong to the text object, so they are copied into the returned string before
  // text drops its reference.
  return utf8;
}

// The pending exception as "Type: message"; clears it.
std::string takeError() {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  // Until it is normalised, the value may be null or just the constructor's argument. Normalising
  // may also replace the pointers, so the Refs take ownership only afterwards. With nothing
  // pending all three stay null and the result is plain "error".
  PyErr_NormalizeException(&type, &value, &traceback);
  Ref t(type), v(value), tb(traceback);
  std::string name = "error";
  if (type && PyType_Check(type)) name = reinterpret_cast<PyTypeObject*>(type)->tp_name;
  const std::string message = textOf(value);
  return message.empty() ? name : name + ": " + message;
}

std::string shortRepr(PyObject* object) {
  Ref repr(PyObject_Repr(object));
  if (!repr) {
    PyErr_Clear();
    return "?";
  }
  const char* utf8 = PyUnicode_AsUTF8(repr.get());
  std::string text = utf8 ? utf8 : "?";
  if (!utf8) PyErr_Clear();
  if (text.size() > 160) text = text.substr(0, 160) + "...";
  return text;
}

// A tuple of exactly count numbers (int or float) into out.
bool numbersOf(PyObject* tuple, Py_ssize_t count, float* out) {
  if (!tuple || !PyTuple_Check(tuple) || PyTuple_GET_SIZE(tuple) != count) return false;
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PyTuple_GET_ITEM(tuple, i);
    if (!PyFloat_Check(item) && !PyLong_Check(item)) return false;
    const double value = PyFloat_AsDouble(item);
    // -1.0 is both a legal number and the error mark, so only a pending exception tells them
    // apart. An int too large for a double ends here.
    if (value == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    out[i] = float(value);
  }
  return true;
}

// Returns a new reference, or null with the Python exception still pending for takeError.
PyObject* floatTuple(const std::vector<float>& values) {
  PyObject* tuple = PyTuple_New(Py_ssize_t(values.size()));
  if (!tuple) return nullptr;
  for (size_t i = 0; i < values.size(); ++i) {
    PyObject* item = PyFloat_FromDouble(double(values[i]));
    if (!item) {
      Py_DECREF(tuple);
      return nullptr;
    }
    // The tuple takes over the reference to item, so item is not released here. Dropping a
    // half-filled tuple above frees the items already stored.
    PyTuple_SET_ITEM(tuple, Py_ssize_t(i), item);
  }
  return tuple;
}

// Appends the script folder to sys.path unless it is there already.
bool addScriptFolder() {
  PyObject* path = PySys_GetObject("path");  // borrowed
  if (!path || !PyList_Check(path)) return false;
  Ref folder(PyUnicode_FromString(kScriptFolder));
  if (!folder) return false;
  const int present = PySequence_Contains(path, folder.get());
  if (present < 0) return false;
  // The folder goes to the end of the list, so a module of the same name in an earlier folder is
  // imported instead.
  return present == 1 || PyList_Append(path, folder.get()) == 0;
}

// The caller must hold the interpreter lock. Returns 0 on success and -1 otherwise; matrix and
// weights are written only on success, and debug is called with the lock held.
int callLocked(const Rgb2xyFitArgs& args, float matrix[9], float weights[3], const LogSink& debug) {
  auto log = [&](const std::string& line) {
    if (debug) debug(line);
  };
  if (!addScriptFolder()) {
    log("Can not add " + std::string(kScriptFolder) + " to the module path: " + takeError());
    return -1;
  }
  // After the first successful import Python serves the module from its cache, so an edited script
  // takes effect only in a new process.
  Ref module(PyImport_ImportModule(kModule));
  if (!module) {
    const std::string reason = takeError();
    log("Can not import rgb2xyMatrixCalib.py!");
    log(reason);
    return -1;
  }
  Ref function(PyObject_GetAttrString(module.get(), kFunction));
  if (!function || !PyCallable_Check(function.get())) {
    // A missing attribute leaves an exception pending, while one that can not be called leaves
    // none; clearing covers both.
    PyErr_Clear();
    log("rgb2xyMatrixCalib.py has no function rgb2xyMatrixCalib!");
    return -1;
  }
  if (args.g.size() != args.r.size() || args.b.size() != args.r.size()) {
    log("rgb2xyMatrixCalib: the R, G and B samples differ in number");
    return -1;
  }

  // The tuples are passed by position, so the order in callArgs has to match the script function's
  // parameters.
  Ref r(floatTuple(args.r)), g(floatTuple(args.g)), b(floatTuple(args.b));
  Ref refs(Py_BuildValue("(iiiii)", args.refIndex[0], args.refIndex[1], args.refIndex[2], args.refIndex[3],
                         args.refIndex[4]));
  Ref init(Py_BuildValue("(fff)", double(args.initWeights[0]), double(args.initWeights[1]),
                         double(args.initWeights[2])));
  Ref lower(Py_BuildValue("(ffff)", double(args.lower[0]), double(args.lower[1]), double(args.lower[2]),
                          double(args.lower[3])));
  Ref upper(Py_BuildValue("(ffff)", double(args.upper[0]), double(args.upper[1]), double(args.upper[2]),
                          double(args.upper[3])));
  Ref flag(PyLong_FromLong(args.flag));
  if (!r || !g || !b || !refs || !init || !lower || !upper || !flag) {
    log("rgb2xyMatrixCalib: can not build the arguments: " + takeError());
    return -1;
  }
  // PyTuple_Pack takes references of its own, unlike PyTuple_SET_ITEM, so the Refs above still
  // release theirs.
  Ref callArgs(PyTuple_Pack(8, r.get(), g.get(), b.get(), refs.get(), init.get(), lower.get(), upper.get(),
                            flag.get()));
  if (!callArgs) {
    log("rgb2xyMatrixCalib: can not build the arguments: " + takeError());
    return -1;
  }
  Ref result(PyObject_CallObject(function.get(), callArgs.get()));
  if (!result) {
    log("rgb2xyMatrixCalib raised " + takeError());
    return -1;
  }
  if (PyTuple_Check(result.get())) log("size: " + std::to_string(PyTuple_GET_SIZE(result.get())));

  float m[9], w[3];
  // The GET_SIZE and GET_ITEM macros check nothing, so the type and length tests have to come
  // first in the chain.
  const bool shaped = PyTuple_Check(result.get()) && PyTuple_GET_SIZE(result.get()) == 2 &&
                      numbersOf(PyTuple_GET_ITEM(result.get(), 0), 9, m) &&
                      numbersOf(PyTuple_GET_ITEM(result.get(), 1), 3, w);
  if (!shaped) {
    PyErr_Clear();
    log("rgb2xyMatrixCalib returned " + shortRepr(result.get()) + ", not a tuple of 9 numbers and a tuple of 3");
    return -1;
  }
  std::copy(m, m + 9, matrix);
  std::copy(w, w + 3, weights);
  return 0;
}

}  // namespace

// Collects the samples of the lights taking part, runs the fit and copies its result out only on
// success. Note the order: weights come before matrix here, but after it in the fit's own
// parameters.
bool AwbCalibrator::runRgb2xyCalib(const ColorInfo* infos, int lights, int reference, int ignored,
                                   float weights[3], float matrix[9], const LogSink& debug, const Rgb2xyFit& fit) {
  if (reference < 0 || reference >= lights || reference == ignored) {
    // Without the reference light's samples the fit has nothing to centre on.
    if (debug) {
      debug("runRgb2xyCalib: the reference light is not among the lights taking part");
      debug("runRgb2xyCalib failed!");
    }
    return false;
  }
  Rgb2xyFitArgs args;
  int kept = 0;
  for (int light = 0; light < lights; ++light) {
    if (light == ignored) continue;
    // Counts the lights before the reference that take part, which is the position of its block in
    // the samples. With reference 3 and ignored 1, lights 0 and 2 count, so kept is 2 and refIndex
    // becomes 10 to 14. The factor 5 must equal the number of patches the inner loop adds per
    // light.
    if (light < reference) ++kept;
    for (int patch = kWhitePatch; patch < kBlackPatch; ++patch) {
      // Channels below 1 are raised to 1, so the script gets no zero or negative sample from them.
      args.r.push_back(std::max(infos[light].R[patch], 1.0f));
      args.g.push_back(std::max(infos[light].G[patch], 1.0f));
      args.b.push_back(std::max(infos[light].B[patch], 1.0f));
    }
  }
  for (int k = 0; k < 5; ++k) args.refIndex[k] = 5 * kept + k;
  for (float& w : args.initWeights) w = 0.33333334f;
  const float lower[4] = {0.25f, 0.25f, 0.25f, -1.5708f};
  const float upper[4] = {0.9f, 0.9f, 0.9f, 1.5708f};
  std::copy(lower, lower + 4, args.lower);
  std::copy(upper, upper + 4, args.upper);
  args.flag = 0;

  float m[9], w[3];
  // A fit passed by the caller replaces the script entirely, and then no interpreter is started.
  const int rc = fit ? fit(args, m, w, debug) : callRgb2xyMatrixCalib(args, m, w, debug);
  if (rc != 0) {
    if (debug) debug("runRgb2xyCalib failed!");
    return false;
  }
  if (debug) debug("runRgb2xyCalib success!");
  std::copy(w, w + 3, weights);
  std::copy(m, m + 9, matrix);
  return true;
}

int AwbCalibrator::callRgb2xyMatrixCalib(const Rgb2xyFitArgs& args, float matrix[9], float weights[3],
                                         const LogSink& debug) {
  // Threads that arrive during the start wait for it. A failed start is not repeated, so later
  // calls also end in the check below.
  std::call_once(g_start, startInterpreter);
  if (!Py_IsInitialized()) {
    if (debug) debug("Py_IsInitialized failed");
    return -1;
  }
  const PyGILState_STATE state = PyGILState_Ensure();
  // A function of its own, so that its Refs are all dropped before the lock is released on the
  // next line.
  const int rc = callLocked(args, matrix, weights, debug);
  PyGILState_Release(state);
  return rc;
}

}  // namespace awb_calib
