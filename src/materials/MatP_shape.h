#pragma once

// Spatial variation painted into shapes: cells inside a composite shape take one value, the
// others keep theirs. Included by materials/MatP_spatial.h.

template <typename PType, typename SType>
ErrorRecord MatP<PType, SType>::set_s_scaling_shape(DBL3 h, Rect rect, std::vector<ShapeSpec> shapes, std::string value_text)
{
    const SType value = TextToValue<SType>(TextWithUnit(value_text, ""));
    ErrorRecord error(std::string(form_name()) + "::set_s_scaling_shape");
    Sscaling_eq.clear();
    if (!generate_shape(h, rect, shapes, value)) error.error_code = ERRCODE_OUTOFMEMORY;
    return error;
}

template <typename PType, typename SType>
bool MatP<PType, SType>::generate_shape(DBL3 h, Rect rect, std::vector<ShapeSpec> shapes, SType value)
{
    const bool resized = s_scaling.resize(h, rect);
    if (resized) {
        s_scaling_type = MATPSDEP_SHAPE;
        s_scaling_info = spatial_generator_name(MATPSDEP_SHAPE);
        if (!shapes.empty()) shape_set(s_scaling, std::move(shapes), value);
    }
    if (cuda_mirror) copy_to_cuda();
    return resized;
}
