// Every layer library holds at least this object, so that a layer made only of headers still links.
namespace {
[[maybe_unused]] int layer_present = 0;
}
