/*
 * Gives a material parameter its factor at a temperature, from either a table with one entry per
 * kelvin or a compiled equation. Installing one form discards the other, then current_value is
 * worked out again at the base temperature and the GPU side is refreshed while cuda_mirror is set.
 * Special function tables are held apart from the equation, so they outlive it and have to be
 * attached again after each compile. Sampling asks the equation first, then the table, and falls
 * back to a factor of 1.
 */
#pragma once

// Temperature dependence of a material parameter: tables, equations, special functions,
// sampling. Included by materials/MatP.h.

template <typename PType, typename SType>
bool MatP<PType, SType>::set_t_scaling_array(std::vector<double> T, std::vector<double> c1, std::vector<double> c2,
                                             std::vector<double> c3)
{
    const std::size_t n = T.size();
    // Two points are the minimum for resampling. A third column is accepted only together with a
    // second, so the columns in use are always the first one, two or three.
    if (n < 2 || c1.size() != n) return false;
    if (!c2.empty() && c2.size() != n) return false;
    if (!c3.empty() && (c3.size() != n || c2.empty())) return false;
    // temperatures that are not numbers have no place on the grid
    for (double t : T)
        if (std::isnan(t)) return false;

    const bool has2 = !c2.empty(), has3 = !c3.empty();
    struct Point {
        double t, a, b, c;
    };
    // All work up to the final moves happens in locals, so any refusal or failed allocation leaves
    // the parameter with the dependence it had.
    std::vector<Point> points;
    std::vector<double> x, y, z;
    try {
        points.resize(n);
        const int count = static_cast<int>(n);
#pragma omp parallel for schedule(static) if (count > 4096)
        for (int i = 0; i < count; i++)
            points[i] = Point{T[i], c1[i], has2 ? c2[i] : 0.0, has3 ? c3[i] : 0.0};

        // a strict weak order also when a column holds NaN: NaN after every number
        auto less = [](double u, double v) { return !std::isnan(u) && (std::isnan(v) || u < v); };
        // Ties in temperature are broken by the column values, which makes the result independent
        // of the input order. Given (300, 0.9) and (300, 0.7), the 0.7 point sorts first and is
        // the one kept below.
        std::sort(points.begin(), points.end(), [&](const Point& p, const Point& q) {
            if (less(p.t, q.t)) return true;
            if (less(q.t, p.t)) return false;
            if (less(p.a, q.a)) return true;
            if (less(q.a, p.a)) return false;
            if (less(p.b, q.b)) return true;
            if (less(q.b, p.b)) return false;
            return less(p.c, q.c);
        });

        // first point of every run of equal temperatures kept
        T.clear();
        c1.clear();
        c2.clear();
        c3.clear();
        for (std::size_t i = 0; i < n; i++) {
            // NaN temperatures were refused above, so this negated test is plain equality with the
            // last temperature kept.
            if (!T.empty() && !(points[i].t != T.back())) continue;
            T.push_back(points[i].t);
            c1.push_back(points[i].a);
            if (has2) c2.push_back(points[i].b);
            if (has3) c3.push_back(points[i].c);
        }
        // the resampling needs two distinct temperatures, the smallest not below 0 K
        if (T.size() < 2 || T[0] < 0.0) return false;

        if (!matp_detail::resample_column(T, c1, x)) return false;
        if (has2 && !matp_detail::resample_column(T, c2, y)) return false;
        if (has3 && !matp_detail::resample_column(T, c3, z)) return false;
    }
    catch (const std::bad_alloc&) {
        return false;
    }

    // Columns that were not given are moved in empty, which also drops a second or third column
    // left from an earlier table.
    t_scaling = std::move(x);
    t_scaling_y = std::move(y);
    t_scaling_z = std::move(z);
    // The equation has to go: sampling prefers a set equation and would never reach the new table.
    // Clearing it before update lets current_value come from the table.
    Tscaling_eq.clear();
    t_scaling_info = temperature_dependence_name(MATPTDEP_ARRAY);
    update(base_temperature);
    if (cuda_mirror) copy_to_cuda();
    return true;
}

// On failure the parameter keeps its earlier dependence and the error carries
// ERRCODE_INCORRECTSTRING. On success the equation replaces any table and Tb becomes the base
// temperature.
template <typename PType, typename SType>
ErrorRecord MatP<PType, SType>::set_t_scaling_equation(const std::string& text, const vector_key<double>& userconstants,
                                                      double Tc, double Tb)
{
    ErrorRecord error(std::string(form_name()) + "::set_t_scaling_equation");
    const TEquationBase::UserConstants user = matp_detail::constant_pairs(userconstants);
    const TEquationBase::UserConstants named = {{"Tc", Tc}, {"Tb", Tb}};

    // compiled on a copy first: a text that is empty or does not compile changes nothing
    {
        TEquation<double> trial(Tscaling_eq);
        trial.set_userconstants(user);
        if (text.empty() || !trial.make_from_string(text, named)) {
            error.error_code = ERRCODE_INCORRECTSTRING;
            return error;
        }
    }
    Tscaling_eq.set_userconstants(user);
    if (!Tscaling_eq.make_from_string(text, named)) {
        error.error_code = ERRCODE_INCORRECTSTRING;
        return error;
    }
    // Empty slots store nothing new; the call attaches the tables already held to the freshly
    // compiled equation. It must come before get(Tb), which may evaluate an equation that uses
    // them.
    set_t_scaling_special_functions(SpecialFunctionSlots{});
    t_scaling.clear();
    t_scaling_y.clear();
    t_scaling_z.clear();
    t_scaling_info = Tscaling_eq.text_equation;
    base_temperature = Tb;
    current_value = get(Tb);
    if (cuda_mirror) {
        update_cuda_value();
        copy_to_cuda();
    }
    return error;
}

// Recompiles both the temperature and the spatial equation with new constants. The result is true
// only when both are in use and both compile, so a parameter with just one equation, or none, gets
// false.
template <typename PType, typename SType>
bool MatP<PType, SType>::set_t_scaling_equation_constants(const vector_key<double>& userconstants,
                                                          const DBL3& mesh_dimensions, double Tc, double Tb)
{
    const TEquationBase::UserConstants user = matp_detail::constant_pairs(userconstants);
    base_temperature = Tb;

    // Only an equation in use takes the constants: an unset one keeps its lists as they are, so
    // that a reconfiguration (of a command that is then refused, or of a state put back) leaves
    // nothing behind in what is saved.
    bool okT = false;
    if (!Tscaling_eq.text_equation.empty()) {
        Tscaling_eq.set_userconstants(user);
        Tscaling_eq.set_userconstants({{"Tc", Tc}, {"Tb", Tb}});
        okT = Tscaling_eq.recompile();
        // Recompiling calls for the held special function tables to be attached again, as after a
        // first compile.
        if (okT) set_t_scaling_special_functions(SpecialFunctionSlots{});
    }

    bool okS = false;
    if (!Sscaling_eq.text_equation.empty()) {
        Sscaling_eq.set_userconstants(user);
        Sscaling_eq.set_userconstants({{"Lx", mesh_dimensions.x}, {"Ly", mesh_dimensions.y}, {"Lz", mesh_dimensions.z}});
        okS = Sscaling_eq.recompile();
    }

    if (cuda_mirror) copy_to_cuda();
    return okT && okS;
}

template <typename PType, typename SType>
void MatP<PType, SType>::set_t_scaling_special_functions(
    std::shared_ptr<const Funcs_Special> me, std::shared_ptr<const Funcs_Special> chi, std::shared_ptr<const Funcs_Special> me1,
    std::shared_ptr<const Funcs_Special> me2, std::shared_ptr<const Funcs_Special> chi1,
    std::shared_ptr<const Funcs_Special> chi2, std::shared_ptr<const Funcs_Special> alpha1,
    std::shared_ptr<const Funcs_Special> alpha2)
{
    // The arguments are listed in slot order. apply_special_functions derives the function code
    // from the position, so swapping two here would bind a table to the wrong function.
    set_t_scaling_special_functions(SpecialFunctionSlots{std::move(me), std::move(chi), std::move(me1), std::move(me2),
                                                         std::move(chi1), std::move(chi2), std::move(alpha1),
                                                         std::move(alpha2)});
}

// A null entry keeps the table already in that slot, so tables can be replaced but not removed
// this way. Without an equation they are just stored and attached when one is set.
template <typename PType, typename SType>
void MatP<PType, SType>::set_t_scaling_special_functions(const SpecialFunctionSlots& tables)
{
    for (std::size_t k = 0; k < tables.size(); k++)
        if (tables[k]) special_functions[k] = tables[k];
    if (Tscaling_eq.is_set()) apply_special_functions();
    if (cuda_mirror) copy_to_cuda();
}

template <typename PType, typename SType>
void MatP<PType, SType>::apply_special_functions()
{
    // slots: 0 me, 1 chi, 2 me1, 3 me2, 4 chi1, 5 chi2, 6 alpha1, 7 alpha2 (function code = slot + 52)
    auto apply = [&](int slot) { Tscaling_eq.set_special_function(52 + slot, special_functions[slot]); };
    const auto& f = special_functions;
    if (f[0]) apply(0);
    // Paired tables are attached only when both are present: with me1 but no me2, neither code 54
    // nor 55 is bound.
    if (f[2] && f[3]) {
        apply(2);
        apply(3);
    }
    if (f[1]) apply(1);
    if (f[4] && f[5]) {
        apply(4);
        apply(5);
    }
    if (f[6] && f[7]) {
        apply(6);
        apply(7);
    }
    // the device handles of the GPU form attach here with the GPU layer
}

template <typename PType, typename SType>
void MatP<PType, SType>::update(double T)
{
    base_temperature = T;
    current_value = get(T);
    if (cuda_mirror) update_cuda_value();
}

template <typename PType, typename SType>
void MatP<PType, SType>::clear_t_scaling()
{
    Tscaling_eq.clear();
    t_scaling.clear();
    t_scaling_y.clear();
    t_scaling_z.clear();
    t_scaling_info = temperature_dependence_name(MATPTDEP_NONE);
    // update overwrites base_temperature with its argument, so the value is saved and put back
    // around the evaluation at 0 K. The special function tables stay for a later equation.
    const double Tb = base_temperature;
    update(0.0);
    base_temperature = Tb;
    if (cuda_mirror) copy_to_cuda();
}

template <typename PType, typename SType>
void MatP<PType, SType>::set_t_scaling_info(std::string text)
{
    // A given text is stored as it is; an empty one asks for the name that matches the current
    // state.
    if (!text.empty()) {
        t_scaling_info = std::move(text);
        return;
    }
    if (Tscaling_eq.is_set() || !t_scaling.empty())
        t_scaling_info = temperature_dependence_name(is_t_equation_set() ? MATPTDEP_EQUATION : MATPTDEP_ARRAY);
    else
        t_scaling_info = temperature_dependence_name(MATPTDEP_NONE);
}

template <typename PType, typename SType>
bool MatP<PType, SType>::sample_t_scaling(double Tmax, std::vector<double>& x, std::vector<double>& y,
                                          std::vector<double>& z) const
{
    // Written as a negated range test so that a NaN Tmax is refused too.
    if (!(Tmax >= 0.0 && Tmax <= max_table_temperature)) return false;
    // Entry i stands for i kelvin and 0 K is included, hence the extra one: an index of 300 gives
    // 301 entries.
    const std::size_t N = static_cast<std::size_t>(matp_detail::kelvin_index(Tmax)) + 1;
    const bool with_y = Tscaling_eq.is_dual() || !t_scaling_y.empty();
    const bool with_z = Tscaling_eq.is_vector() || !t_scaling_z.empty();
    try {
        x.resize(N);
        if (with_y) y.resize(N);
        if (with_z) z.resize(N);
    }
    catch (const std::bad_alloc&) {
        // Some outputs may already have their new size here, so their contents mean nothing after
        // false.
        return false;
    }
    const std::size_t n = t_scaling.size();
    for (std::size_t i = 0; i < N; i++) {
        const double T = static_cast<double>(i);
        if (Tscaling_eq.is_set()) {
            if (Tscaling_eq.is_vector()) {
                const DBL3 c = Tscaling_eq.evaluate_vector(T);
                x[i] = c.x;
                y[i] = c.y;
                z[i] = c.z;
            }
            else if (Tscaling_eq.is_dual()) {
                const DBL2 c = Tscaling_eq.evaluate_dual(T);
                x[i] = c.x;
                y[i] = c.y;
            }
            else x[i] = Tscaling_eq.evaluate(T);
        }
        else if (n) {
            // Above the end of the table its last entry is held: with 301 entries, 500 K reads
            // entry 300.
            const std::size_t k = i < n ? i : n - 1;
            x[i] = t_scaling[k];
            if (!t_scaling_y.empty() && with_y) y[i] = t_scaling_y[k];
            if (!t_scaling_z.empty() && with_z) z[i] = t_scaling_z[k];
        }
        else x[i] = 1.0;
    }
    return true;
}
