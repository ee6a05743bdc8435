#include "bindings.h"

PYBIND11_MODULE(_pemvo_moc, m) {
  m.doc() = R"doc(
    pemvo_moc – High-performance 1-D Method of Characteristics transient
    hydraulic solver. A compiled C++ core with Python bindings made with PyBind11.

    Units on all API boundaries:
        Lengths / heads  : ft
        Pressures        : psi
        Flows            : GPM
        Wave speed       : ft/s
        Time             : s
)doc";
  pemvo::python::registerRecords(m);
  pemvo::python::registerSolver(m);
  m.attr("G_FT_S2") = 32.2;
  m.attr("GPM_TO_CFS") = 0.002228;
  m.attr("PSI_TO_FT") = 2.31;
}
