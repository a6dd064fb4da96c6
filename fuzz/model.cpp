#include "model.h"

#include "reference.h"

namespace model {

std::string query(RV_shape* shape_a, RV_shape* shape_b, projected_points_data* got) {
    return reference::query_against_model(shape_a, shape_b, got);
}

std::string line(RV_vector_2 point_a, RV_vector_2 point_b, uint32_t color) {
    return reference::line_against_model(point_a, point_b, color);
}

std::string tick(RV_scene* scene, double deltatime) { return reference::tick_against_model(scene, deltatime); }

std::string present(RV_scene* scene) { return reference::present_against_model(scene); }

}  // namespace model
