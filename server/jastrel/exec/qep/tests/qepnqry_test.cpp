// The projection node over the fake engine: the children's order, the row
// count's column, and the single-valued columns.
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"

namespace qep_test {
namespace {

class Nqry : public QepTest {};

}  // namespace
}  // namespace qep_test
