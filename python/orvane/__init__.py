"""Orvane: the I-V curve of an illuminated solar cell in the single-diode model.

The model, with the current I counted positive into the cell (so an
illuminated cell at short circuit carries a negative current):

    I = S*Jo*(exp((V - I*Rs)/Vt) - 1) + (V - I*Rs)/Rsh - Jph*S,  Vt = n*k*T/q,

q = 1.602e-19 C, k = 1.381e-23 J/K.

Parameters, in this order everywhere:
    S    cell area, cm^2
    Jo   saturation current density, A/cm^2
    Jph  photocurrent density, A/cm^2
    Rs   series resistance, ohm
    Rsh  shunt resistance, ohm
    n    diode ideality factor
    T    temperature, K

Modules: key_points, current, voltage and fit take Ns (cells in series) and
Np (strings in parallel), whole numbers from 1 to 1000000, default 1: the
parameters stay those of one cell, the voltages, currents and key points are
the module's (V = Ns*V_cell, I = Np*I_cell).

Functions:
    key_points(S, Jo, Jph, Rs, Rsh, n, T)  exact Voc, Isc, maximum power
        point, FF, efficiency and slopes, over NumPy arrays
    current(S, Jo, Jph, Rs, Rsh, n, T, V)  the exact current at voltages V
    voltage(S, Jo, Jph, Rs, Rsh, n, T, I)  the exact voltage at currents I
    singlediode(photocurrent, saturation_current, resistance_series,
                resistance_shunt, nNsVth)  pvlib's singlediode, exactly
    sweep(S, Jo, Jph, Rs, Rsh, n, T)       the desktop program's 0.01 V sweep
        with its points and result texts, for one cell
    parse(text)                            a text converted as the program's
        input field converts it
    fit(V, I, S, T)                        Jo, Jph, Rs, Rsh and n fitted to a
        measured curve, with standard errors and residuals
    fit_many(table)                        fit over many curves of a long table
        (curve, V, I), on all cores, into a pandas DataFrame; orvane.dask's
        fit_curves does it on a Dask cluster

Errors are exceptions of this module: ConvertError (a ValueError) for texts
that are no number, DomainError (a ValueError) for cells where the exact key
points are not defined, ZeroDivide, InvalidOp and Overflow (FloatingPointError
through MathError) for the sweep's floating-point faults, ScanStalled (a
RuntimeError) for a sweep whose current scan cannot move, FitError (a
ValueError) for a measured curve that cannot be fitted. Each has `kind`, the
name of the failure as the command-line tool reports it ("EConvertError", ...;
for FitError the failure of the fit, "TooFewPoints", ...).
"""

import json as _json
import os

import numpy as np

from . import _core

__all__ = [
    "key_points", "current", "voltage", "singlediode", "sweep", "parse", "fit", "KEY_POINTS",
    "INPUT_NAMES", "FIT_NAMES", "Error", "ConvertError", "DomainError", "MathError", "ZeroDivide",
    "InvalidOp", "Overflow", "ScanStalled", "FitError", "read_curve", "MeasuredDataError",
    "fit_many", "FIT_TABLE_COLUMNS",
    "translate", "from_datasheet", "fit_conditions", "FitConditionsError", "MATERIALS",
    "DATASHEET_FIELDS", "DatasheetError", "REFERENCE_IRRADIANCE", "REFERENCE_TEMPERATURE",
]

# The library's own tables: the inputs (name, default text, unit,
# description) and the key points (name, unit, description), in order.
INPUT_NAMES = tuple(name for name, _, _, _ in _core.INPUTS)  # ("S", "Jo", ..., "T")
FIT_NAMES = tuple(_core.FIT_NAMES)  # the fitted parameters: ("Jo", "Jph", "Rs", "Rsh", "n")
# The columns of fit_many's table after its index: parameters, their
# standard errors ("_se", "_se_correlated"), residual figures, warnings and
# the failure.
FIT_TABLE_COLUMNS = tuple(_core.FIT_TABLE_COLUMNS)
# The keys of key_points' result, in order, with their units.
KEY_POINTS = tuple(_core.KEY_POINTS)

# The band gap presets: name -> (Eg_ref [eV], dEgdT [1/K], description); the
# datasheet's figures (name, unit, description, required), in order; the
# reference conditions of translate and from_datasheet.
MATERIALS = {name: (eg, degdt, description) for name, eg, degdt, description in _core.MATERIALS}
DATASHEET_FIELDS = tuple(_core.DATASHEET_FIELDS)
REFERENCE_IRRADIANCE = _core.REFERENCE_IRRADIANCE  # W/m^2
REFERENCE_TEMPERATURE = _core.REFERENCE_TEMPERATURE  # K

# The texts a fresh window shows, and their values.
_DEFAULT_TEXTS = {name: text for name, text, _, _ in _core.INPUTS}
_DEFAULT_VALUES = {name: _core.parse_text(text, ".")[0] for name, text in _DEFAULT_TEXTS.items()}


class Error(Exception):
    """A failure of an orvane calculation; `kind` names it."""

    kind = "Error"

    def __init__(self, message, kind=None):
        super().__init__(message)
        if kind is not None:
            self.kind = kind


class ConvertError(Error, ValueError):
    """A text that is not a number (EConvertError)."""

    kind = "EConvertError"


class DomainError(Error, ValueError):
    """A cell, or a point, for which the exact solution is not defined (EDomainError)."""

    kind = "EDomainError"


class MathError(Error, FloatingPointError):
    """A floating-point fault of the calculation (EMathError)."""

    kind = "EMathError"


class ZeroDivide(MathError):
    """Division of a finite number by zero (EZeroDivide)."""

    kind = "EZeroDivide"


class InvalidOp(MathError):
    """An operation without a result, such as 0/0 or inf - inf (EInvalidOp)."""

    kind = "EInvalidOp"


class Overflow(MathError):
    """A result beyond the double range (EOverflow); also a text whose value is."""

    kind = "EOverflow"


class ScanStalled(Error, RuntimeError):
    """The sweep's trial current no longer changes when 2e-8 A is added (EScanStalled)."""

    kind = "EScanStalled"


class FitError(Error, ValueError):
    """A measured curve that cannot be fitted; `kind` names why: InvalidKnown (S, T
    or a held value not finite and positive), TooFewPoints, NonFiniteData,
    NoIlluminatedQuadrant (no point with V > 0 and I < 0, as in a dark curve) or
    NoConvergence."""

    kind = "FitError"


class DatasheetError(Error, ValueError):
    """A datasheet no single diode meets (EDatasheetError): `figure` names the
    figure at fault ("Imp", "beta_Voc", ...), str() is
    "from_datasheet: FIGURE: why"."""

    kind = "EDatasheetError"

    def __init__(self, figure, message):
        super().__init__(f"from_datasheet: {message}", self.kind)
        self.figure = figure


class FitConditionsError(Error, ValueError):
    """Curves that cannot be fitted together; str() gives the reason, naming
    the curve where there is one."""

    kind = "FitConditionsError"


class MeasuredDataError(Error, ValueError):
    """A measured-curve file that cannot be read (EMeasuredData): `line` is the
    1-based line where reading stopped, `detail` why; str() is
    "read_curve: line N: detail"."""

    kind = "EMeasuredData"

    def __init__(self, line, detail):
        super().__init__(f"read_curve: line {line}: {detail}", self.kind)
        self.line = line
        self.detail = detail


_BY_KIND = {cls.kind: cls for cls in
            (ConvertError, DomainError, ZeroDivide, InvalidOp, Overflow, ScanStalled)}


def _raise(kind, message, prefix=""):
    raise _BY_KIND.get(kind, Error)(prefix + message, kind)


def _columns(args, where, names=INPUT_NAMES):
    """The parameters as flat float64 arrays of the broadcast shape."""
    arrays = []
    for name, value in zip(names, args):
        a = np.asarray(value)
        if a.dtype.kind not in "iuf":
            raise TypeError(
                f"{where}: {name} must be real numbers (integer or floating dtype), "
                f"not {a.dtype}")
        arrays.append(a)
    try:
        shape = np.broadcast_shapes(*(a.shape for a in arrays))
    except ValueError:
        shapes = ", ".join(f"{n} {a.shape}" for n, a in zip(names, arrays))
        raise ValueError(f"{where}: the parameters do not broadcast together: {shapes}") from None
    flat = [np.ascontiguousarray(np.broadcast_to(a, shape), dtype=np.float64).reshape(-1)
            for a in arrays]
    return shape, flat


def _check_finite(shape, flat, where, names=INPUT_NAMES):
    for name, a in zip(names, flat):
        bad = ~np.isfinite(a)
        if bad.any():
            k = int(np.argmax(bad))
            at = f"[{', '.join(map(str, np.unravel_index(k, shape)))}]" if shape else ""
            raise ValueError(f"{where}: {name}{at} is {a[k]!r}: every parameter must be finite")


# The most threads a call takes, as orvane-cli --jobs.
_MAX_THREADS = 1024


def _threads(threads):
    if threads is None:
        return min(os.cpu_count() or 1, _MAX_THREADS)
    count = int(threads)
    if not 1 <= count <= _MAX_THREADS:
        raise ValueError(f"threads must be from 1 to {_MAX_THREADS}, not {count}")
    return count


_LAYOUT_NAMES = ("Ns", "Np")


def _layout(flat, shape, where):
    """Checks the layout columns (the last two of flat) against the rule."""
    for name, a in zip(_LAYOUT_NAMES, flat[-2:]):
        bad, reason = _core.first_bad_count(name, a)
        if bad >= 0:
            raise ValueError(f"{where}: {name}{_position(bad, shape)}: {reason}")


def key_points(S, Jo, Jph, Rs, Rsh, n, T, *, Ns=1, Np=1, invalid="raise", threads=None):
    """Exact key points of the single-diode model.

    S [cm^2], Jo [A/cm^2], Jph [A/cm^2], Rs [ohm], Rsh [ohm], n [1], T [K]:
    scalars or array-likes of integer or floating dtype that broadcast
    together (NumPy's rules). Each value is taken as a float64 (float16 and
    float32 widen exactly; integers beyond 2**53 and long doubles round).
    Complex, boolean, string and object inputs raise TypeError; NaN or
    infinity raises ValueError naming the parameter and the position.

    The domain: S, Jo, Jph, Rsh, n, T > 0 and Rs >= 0. For a cell outside it,
    invalid="raise" (the default) raises DomainError naming the first such
    cell and why; invalid="nan" gives NaN for that cell's figures instead.

    Returns a dict of float64 arrays of the broadcast shape (0-d when every
    input is a scalar), keys in this order:
        Voc [V]    open-circuit voltage
        Isc [A]    short-circuit current, positive
        Pmax [W]   maximum power
        Vmp [V]    voltage at maximum power
        Imp [A]    current at maximum power, positive
        FF         fill factor, Pmax/(Voc*Isc)
        u [%]      efficiency at an irradiance of 0.1 W/cm^2
        Roc [ohm]  slope dV/dI at open circuit
        Rsc [ohm]  slope dV/dI at short circuit
    Each is the model's exact value for the given doubles within 2 units in
    the last place, the same doubles as the C++ library and orvane-cli give.

    Ns and Np (default 1) make each a module of Ns cells in series and Np
    such strings in parallel, broadcasting with the parameters: Voc and Vmp
    times Ns, Isc and Imp times Np, Pmax times Ns*Np, Roc and Rsc times
    Ns/Np (one or two more roundings), FF and u (over the module's area)
    unchanged. Each must be a whole number from 1 to 1000000, else
    ValueError naming it and the position. Ns = Np = 1 is the cell, bit for
    bit.

    The work runs without the GIL, on `threads` threads (default: one per
    core; at most 1024, else ValueError) when there are many cells. Ctrl-C
    (or any signal whose handler raises) stops it within a few milliseconds
    and raises KeyboardInterrupt (or the handler's exception); the same holds
    for current, voltage, singlediode, sweep and fit.
    """
    if invalid not in ("raise", "nan"):
        raise ValueError('invalid must be "raise" or "nan"')
    names = INPUT_NAMES + _LAYOUT_NAMES
    shape, flat = _columns((S, Jo, Jph, Rs, Rsh, n, T, Ns, Np), "key_points", names)
    _check_finite(shape, flat[:7], "key_points")
    _layout(flat, shape, "key_points")
    out, bad, reason = _core.key_points(flat[:7], flat[7], flat[8], _threads(threads))
    if bad >= 0 and invalid == "raise":
        raise DomainError(f"key_points: the cell{_position(bad, shape)} is outside the domain: "
                          f"{reason}")
    return {name: out[j].reshape(shape) for j, (name, _, _) in enumerate(KEY_POINTS)}


def _check_separator(decimal_separator):
    problem = (_core.separator_problem(decimal_separator) if isinstance(decimal_separator, str)
               else _core.separator_problem(""))
    if problem:
        raise ValueError(f"decimal_separator {problem}")


def _parse(text, separator, prefix):
    value, failure = _core.parse_text(text, separator)
    if failure is not None:
        _raise(*failure, prefix=prefix)
    return value


def parse(text, decimal_separator="."):
    """The float a text gives in one of the program's input fields.

    The grammar: spaces, an optional sign, digits with at most one
    `decimal_separator`, an optional exponent (E or e, optional sign,
    digits), spaces. The digits accumulate in 80-bit extended precision and
    are scaled by powers of ten before the result is rounded to a double, so
    the value is not always the double nearest to the decimal ("9.82e-6" gives
    9.820000000000001e-06); that is the program's conversion, kept exactly.

    Raises ConvertError (a ValueError) for a text that is no number, Overflow
    (a FloatingPointError) for a value beyond the double range.
    """
    _check_separator(decimal_separator)
    if not isinstance(text, str):
        raise TypeError(f"parse: text must be a str, not {type(text).__name__}")
    return _parse(text, decimal_separator, "")


def _position(k, shape):
    return f" at {tuple(int(i) for i in np.unravel_index(k, shape))}" if shape else ""


def _solve(args, x, x_name, current, invalid, threads, where, layout=(1, 1)):
    if invalid not in ("raise", "nan"):
        raise ValueError('invalid must be "raise" or "nan"')
    names = INPUT_NAMES + _LAYOUT_NAMES + (x_name,)
    shape, flat = _columns(tuple(args) + tuple(layout) + (x,), where, names)
    _check_finite(shape, flat[:7] + flat[9:], where, INPUT_NAMES + (x_name,))
    _layout(flat[:9], shape, where)
    cells = flat[:9]
    if all(np.ndim(a) == 0 for a in tuple(args) + tuple(layout)):
        cells = [c[:1] for c in cells]  # one cell: prepared once
    out, bad, reason = _core.solve(cells[:7], cells[7], cells[8], flat[9], current,
                                   _threads(threads))
    if bad >= 0 and invalid == "raise":
        raise DomainError(f"{where}: no solution{_position(bad, shape)}: {reason}")
    return out.reshape(shape)


def current(S, Jo, Jph, Rs, Rsh, n, T, V, *, Ns=1, Np=1, invalid="raise", threads=None):
    """The exact current I [A] the cell carries at terminal voltage V [V].

    I is counted positive into the cell (an illuminated cell at short circuit
    has I < 0), as in the model above. The parameters (units as in
    key_points) and V broadcast together and follow key_points' dtype rules;
    the result is a float64 array of the broadcast shape.

    Within 4 units in the last place of the model's true current, or within
    2**-60 * Jph*S where the current nearly cancels (close to open circuit);
    no overflow where a Lambert-W formula overflows (Rs*Jph*S/Vt > 709).
    With every parameter a scalar, the cell is prepared once for all V.

    Ns and Np (see key_points) give the current of a module at the module's
    voltage V: Np * current(..., V/Ns), with one more rounding.

    A cell outside the domain (see key_points), or a point whose current
    lies beyond the double range, raises DomainError, or with invalid="nan"
    gives NaN there. NaN or infinity in any input raises ValueError.
    """
    return _solve((S, Jo, Jph, Rs, Rsh, n, T), V, "V", True, invalid, threads, "current",
                  (Ns, Np))


def voltage(S, Jo, Jph, Rs, Rsh, n, T, I, *, Ns=1, Np=1, invalid="raise", threads=None):
    """The exact terminal voltage V [V] at which the cell carries current I [A].

    I is counted positive into the cell, as for current(); the rules for the
    arguments, the result and the errors are those of current(). Within 4
    units in the last place of the true voltage, or within
    2**-60 * (Voc + Rs*|I|) where the voltage nearly cancels (close to short
    circuit). With Ns and Np: the module's voltage Ns * voltage(..., I/Np).
    """
    return _solve((S, Jo, Jph, Rs, Rsh, n, T), I, "I", False, invalid, threads, "voltage",
                  (Ns, Np))


# A shunt resistance of infinity (no shunt) is computed with this one: its
# current V/1e300 changes no digit of any result.
_NO_SHUNT = 1e300


def singlediode(photocurrent, saturation_current, resistance_series, resistance_shunt, nNsVth,
                *, threads=None):
    """pvlib's singlediode, with exact values.

    The parameters of pvlib.pvsystem.singlediode, in its order and units:
        photocurrent        IL [A], >= 0
        saturation_current  I0 [A], > 0
        resistance_series   Rs [ohm], >= 0
        resistance_shunt    Rsh [ohm], > 0; infinity means no shunt
        nNsVth              n*Ns*k*Tc/q [V], > 0
    scalars or arrays that broadcast together (NumPy's rules) of the
    equation I = IL - I0*(exp((V + I*Rs)/nNsVth) - 1) - (V + I*Rs)/Rsh.

    Returns a dict of float64 arrays of the broadcast shape with pvlib's
    keys and sign convention (currents the module delivers are positive):
        i_sc [A]  short-circuit current
        v_oc [V]  open-circuit voltage
        i_mp [A]  current at the maximum power point
        v_mp [V]  voltage at the maximum power point
        p_mp [W]  maximum power
        i_x [A]   current at v_oc/2
        i_xx [A]  current at (v_oc + v_mp)/2
    Each within a few units in the last place of the equation's exact
    solution (the maximum power point exact too, not a search to a
    tolerance), also where pvlib's Lambert-W form overflows
    (Rs*IL/nNsVth > 709). The cell is the model of this package with S = 1,
    Jo = I0, Jph = IL, n = nNsVth and T = q/k, whose thermal voltage
    n*k*T/q equals nNsVth within one unit in the last place. IL = 0 gives
    zeros, as in pvlib. Each cell is computed in one pass (prepared once for
    its key points and both currents), with the same doubles as key_points
    and current give for that cell.

    Raises ValueError for NaN, infinities other than resistance_shunt, and
    DomainError (a ValueError) for negative or zero parameters that must be
    positive, or for a cell whose figures lie beyond the range of a double
    (naming its position).
    """
    names = ("photocurrent", "saturation_current", "resistance_series", "resistance_shunt",
             "nNsVth")
    shape, (IL, I0, Rs, Rsh, a) = _columns(
        (photocurrent, saturation_current, resistance_series, resistance_shunt, nNsVth),
        "singlediode", names)
    Rsh = np.where(Rsh == np.inf, _NO_SHUNT, Rsh)
    _check_finite(shape, (IL, I0, Rs, Rsh, a), "singlediode", names)
    dark = IL == 0
    for name, values, ok in (("photocurrent", IL, IL >= 0), ("saturation_current", I0, I0 > 0),
                             ("resistance_series", Rs, Rs >= 0),
                             ("resistance_shunt", Rsh, Rsh > 0), ("nNsVth", a, a > 0)):
        if not ok.all():
            k = int(np.argmin(ok))
            raise DomainError(f"singlediode: {name}{_position(k, shape)} is {values[k]!r}")
    T = np.full_like(a, _core.ELEMENTARY_CHARGE / _core.BOLTZMANN)
    cell = (np.ones_like(a), I0, np.where(dark, 1.0, IL), Rs, Rsh, a, T)
    # One pass per cell: the key points and the currents at v_oc/2 and
    # (v_oc + v_mp)/2, the cell prepared once (the same doubles as
    # key_points and current on these columns).
    out, bad, reason, no_current, why = _core.singlediode(cell, _threads(threads))
    if bad >= 0:
        raise DomainError(f"singlediode: the cell{_position(bad, shape)} is outside the domain: "
                          f"{reason}")
    if no_current >= 0:
        raise DomainError(f"singlediode: no solution{_position(no_current, shape)}: {why}")
    if dark.any():
        out[:, dark] = 0.0
    return {key: out[j].reshape(shape) for j, key in enumerate(_SINGLEDIODE_KEYS)}


# singlediode's keys, in the order of _core.singlediode's rows.
_SINGLEDIODE_KEYS = ("i_sc", "v_oc", "i_mp", "v_mp", "p_mp", "i_x", "i_xx")


def _sweep_value(name, value, separator):
    if isinstance(value, str):
        return _parse(value, separator, f"sweep: {name}: ")
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, float, np.integer,
                                                                     np.floating)):
        raise TypeError(f"sweep: {name} must be a number or a text, not {type(value).__name__}")
    number = float(value)
    if not np.isfinite(number):
        raise ValueError(f"sweep: {name} is {number!r}: every parameter must be finite")
    return number


def sweep(S=_DEFAULT_TEXTS["S"], Jo=_DEFAULT_TEXTS["Jo"], Jph=_DEFAULT_TEXTS["Jph"],
          Rs=_DEFAULT_TEXTS["Rs"], Rsh=_DEFAULT_TEXTS["Rsh"], n=_DEFAULT_TEXTS["n"],
          T=_DEFAULT_TEXTS["T"], *, decimal_separator=".", solver="fast"):
    """The desktop program's calculation for one cell.

    Each parameter (units as in key_points) is a number, taken as a float64,
    or a text, converted exactly as the program's input field converts it
    with `decimal_separator` (one character). The defaults are the texts a
    fresh window shows.

    The sweep steps the voltage from -0.2 V by 0.01 V below 0.8 V and finds
    the current at each by the program's upward scan (solver "fast" finds the
    same currents as the literal "scan", bit for bit, much faster).

    Returns a dict:
        V, I     float64 arrays of the solved points [V], [A] (I positive
                 into the cell)
        figures  {"Voc", "Isc", "Pmax", "FF", "u", "Roc", "Rsc"}: the last
                 value of each figure [V, A, W, 1, %, ohm, ohm], None if
                 never set
        fields   the same keys: the result field texts as the program shows
                 them (" " when never set), with `decimal_separator`

    A text that is no number raises ConvertError (or Overflow beyond the
    double range), a number that is NaN or infinite ValueError naming the
    parameter; a floating-point fault of the sweep raises ZeroDivide,
    InvalidOp or Overflow, and a stalled scan ScanStalled; those carry the
    points and figures found before the fault as `result`.
    """
    _check_separator(decimal_separator)
    if solver not in ("fast", "scan"):
        raise ValueError('solver must be "fast" or "scan"')
    values = [_sweep_value(name, value, decimal_separator)
              for name, value in zip(INPUT_NAMES, (S, Jo, Jph, Rs, Rsh, n, T))]
    V, I, figures, fields, failure = _core.sweep(values, decimal_separator, solver == "scan")
    result = {"V": V, "I": I, "figures": figures, "fields": fields}
    if failure is not None:
        kind, message = failure
        error = _BY_KIND.get(kind, Error)(f"sweep: {message}", kind)
        error.result = result
        raise error
    return result


def _fit_number(name, value):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, float, np.integer,
                                                                     np.floating)):
        raise TypeError(f"fit: {name} must be a number, not {type(value).__name__}")
    return float(value)


def _fit_points(name, values):
    a = np.asarray(values)
    if a.dtype.kind not in "iuf":
        raise TypeError(f"fit: {name} must be real numbers (integer or floating dtype), "
                        f"not {a.dtype}")
    if a.ndim != 1:
        raise ValueError(f"fit: {name} must be one-dimensional, not of shape {a.shape}")
    return np.ascontiguousarray(a, dtype=np.float64)


def fit(V, I, S=_DEFAULT_VALUES["S"], T=_DEFAULT_VALUES["T"], *, Jo=None, Jph=None, Rs=None,
        Rsh=None, n=None, flip_sign=False, Ns=1, Np=1, range=None, quadrant=False, loss="linear",
        sigma=None):
    """Jo, Jph, Rs, Rsh and n of the model fitted to a measured I-V curve.

    V [V] and I [A]: the measured points, one-dimensional array-likes of equal
    length (any order, at least 6 points), I positive into the cell as
    everywhere in this package (an illuminated cell has V > 0, I < 0 between
    short and open circuit); flip_sign=True negates I for data that count the
    current positive at short circuit. S [cm^2] and T [K] are known; Jo, Jph,
    Rs, Rsh or n given as a number is held at that value instead of fitted.

    A module's curve: Ns cells in series, Np strings in parallel (whole
    numbers from 1 to 1000000, default 1). The parameters and their errors
    are then those of one cell (S its area), the residuals, their rms and
    largest size and the key points the module's; the record has "module":
    {"Ns", "Np"} (only for a module).

    Least squares on the exact model current, the positive parameters in log
    form, started from the curve's own features with a few restarts. The
    work runs without the GIL; Ctrl-C stops it with KeyboardInterrupt. The
    choices, as orvane-cli fit's options:
        range     (FROM, TO) [V]: fit only the points with FROM <= V <= TO
                  (the others keep their residuals)
        quadrant  True: fit only the generating quadrant, 0 <= V <= Voc
        loss      "linear" (least squares), "soft-l1" or "huber": robust,
                  scaled by the residuals' median absolute deviation
        sigma     one standard deviation [A] per point: each residual
                  counts divided by it (only the ratios matter)

    Returns a dict, as orvane-cli fit --format json prints it:
        parameters       {"S", "Jo", "Jph", "Rs", "Rsh", "n", "T"}: floats
        standard_errors  {"Jo", ..., "n"}: each in its parameter's unit, from
                         the Jacobian at the optimum; 0.0 for a held one,
                         None where the data do not determine it
        held             names of the held parameters
        rms_residual     [A]
        max_residual     [A], the largest |measured - fitted current|
        iterations       of the minimiser, for the winning start
        points           the number of points
        residuals        measured minus fitted current at each point, in input
                         order (float64 array, I after flip_sign)
        fitted_points    the points within the window
        standard_errors_correlated
                         as standard_errors, for residuals that follow each
                         other along the sweep (the larger of the AR(1)
                         effective sample size's and the block sandwich's)
        autocorrelation  lag-1, of the residuals in voltage order
        error_inflation  the AR(1) part's factor on standard_errors
        robust_scale     [A], the robust loss's scale (0.0 for "linear")
        down_weighted    1-based numbers of the points beyond 3 robust
                         deviations
        warnings         [{"code", "message", "figure", "limit", ...}]:
                         signs that the fit is not to be trusted as it
                         stands (see orvane-cli(1)); the fit succeeds anyway
        exact            the exact key points of the fitted cell, as
                         key_points gives them (floats); None, with
                         "exact_reason", where they are not defined

    Raises FitError (a ValueError) with the reason when the fit fails: too
    few points, no point with V > 0 and I < 0 (a dark curve), a value that
    is not finite, S, T or a held value not positive, no convergence, a
    window or sigma that cannot be used. TypeError for arguments that are
    not real numbers, ValueError for V, I or sigma of other shapes and for
    an unknown loss.
    """
    V = _fit_points("V", V)
    I = _fit_points("I", I)
    if V.shape != I.shape:
        raise ValueError(f"fit: V and I differ in length: {V.size} and {I.size}")
    if flip_sign:
        I = -I
    values = {"Jo": Jo, "Jph": Jph, "Rs": Rs, "Rsh": Rsh, "n": n}
    held = [None if values[name] is None else _fit_number(name, values[name])
            for name in FIT_NAMES]
    if loss not in ("linear", "soft-l1", "huber"):
        raise ValueError(f"fit: loss must be 'linear', 'soft-l1' or 'huber', not {loss!r}")
    lo = hi = None
    if range is not None:
        if len(range) != 2:
            raise ValueError("fit: range must be (FROM, TO)")
        lo, hi = (_fit_number("range", end) for end in range)
    if sigma is not None:
        sigma = _fit_points("sigma", sigma)
    result, failure = _core.fit(V, I, _fit_number("S", S), _fit_number("T", T), held,
                                _fit_number("Ns", Ns), _fit_number("Np", Np), lo, hi,
                                bool(quadrant), loss, sigma)
    if failure is not None:
        kind, reason = failure
        raise FitError(f"fit: {reason}", kind)
    # The record of orvane-cli fit --format json, with the residuals as an array.
    record, residuals = result
    out = _json.loads(record)
    out["residuals"] = residuals
    return out


def read_curve(source, *, columns=None, voltage_unit=None, current_unit=None,
               current_density=False, S=None, sign="auto", sigma=None):
    """The points of a measured I-V curve file, read as orvane-cli fit reads it.

    source: a path (str or os.PathLike) or the file's contents as bytes. The
    reader takes files as laboratories and instruments write them: comma,
    semicolon, tab or blank separated, with or without a header naming the
    columns and their units, UTF-8, UTF-16 with a byte order mark, Shift_JIS
    or Latin-1 header text, comment lines, sectioned instrument files (see
    orvane/measured_curve.h or the manual page of orvane-cli).

    columns: (voltage, current), each a header name or a 1-based number, or a
    "V,I" text; voltage_unit "V" or "mV"; current_unit "A", "mA", "uA", "µA"
    or "nA" (per cm^2 for a density); current_density=True: the current column
    is a density, multiplied by S [cm^2] (S is needed then, and for a column
    the header names as a density). Each overrides what the file's header
    says. sign: "auto" (negate a curve whose current falls with the voltage),
    "as-is" or "flip". sigma: the column (header name or 1-based number) of
    each current's standard deviation, in the current's unit.

    Returns a dict: V [V] and I [A] (float64 arrays, in file order, I positive
    into the cell after the sign), line (int64 array, each point's 1-based
    line in the file), sigma [A] (float64 array, or None without the sigma
    column) and report, the reader's report as orvane-cli fit --format json
    prints it under "reader" (encoding, separator, decimal_comma, voltage and
    current with column, name and unit, sigma with the sigma column, sign_flipped,
    sign_reason, points, lines, skipped). Pass V, I and sigma to fit.

    Raises MeasuredDataError (a ValueError) with the line and the reason for a
    file that cannot be read; OSError for a path that cannot be opened;
    ValueError for option values the reader does not know; TypeError for a
    source that is neither a path nor bytes.
    """
    if isinstance(source, (bytes, bytearray, memoryview)):
        data = bytes(source)
    elif isinstance(source, (str, os.PathLike)):
        with open(source, "rb") as f:
            data = f.read()
    else:
        raise TypeError(f"read_curve: source must be a path or bytes, not {type(source).__name__}")
    if columns is None:
        vcol, icol = "", ""
    else:
        if isinstance(columns, str):
            columns = columns.split(",")
        columns = [str(c).strip() for c in columns]
        if len(columns) != 2 or not all(columns):
            raise ValueError("read_curve: columns must be two columns (voltage, current)")
        vcol, icol = columns
    area = None if S is None else _fit_number("S", S)
    sigma_column = "" if sigma is None else str(sigma).strip()
    if sigma is not None and not sigma_column:
        raise ValueError("read_curve: sigma must name a column")
    result, failure = _core.read_curve(data, vcol, icol, voltage_unit or "", current_unit or "",
                                       bool(current_density), area, sign, sigma_column)
    if failure is not None:
        raise MeasuredDataError(*failure)
    V, I, line, sigma_values, report = result
    return {"V": V, "I": I, "line": line, "sigma": sigma_values, "report": _json.loads(report)}


_TRANSLATE_NAMES = ("S", "Jo", "Jph", "Rs", "Rsh", "n", "alpha_Jsc", "Eg_ref", "dEgdT", "G", "T")


def _band_gap(where, material, Eg_ref, dEgdT):
    if material not in MATERIALS:
        raise ValueError(f"{where}: material must be one of {', '.join(MATERIALS)}, "
                         f"not {material!r}")
    eg, degdt, _ = MATERIALS[material]
    return (eg if Eg_ref is None else Eg_ref), (degdt if dEgdT is None else dEgdT)


def translate(S, Jo, Jph, Rs, Rsh, n, alpha_Jsc, G, T, *, material="c-Si", Eg_ref=None,
              dEgdT=None, invalid="raise"):
    """A cell's parameters at irradiance G [W/m^2] and cell temperature T [K].

    S [cm^2], Jo [A/cm^2], Jph [A/cm^2], Rs [ohm], Rsh [ohm] and n are the
    reference parameters at REFERENCE_IRRADIANCE (1000 W/m^2) and
    REFERENCE_TEMPERATURE (298.15 K); alpha_Jsc [A/cm^2/K] is dJph/dT. With
    Tr = 298.15 and Gr = 1000:
        Jph = (G/Gr)*(Jph_ref + alpha_Jsc*(T - Tr))
        Jo  = Jo_ref*(T/Tr)**3*exp(Eg_ref/(k*Tr) - Eg(T)/(k*T)),
              Eg(T) = Eg_ref*(1 + dEgdT*(T - Tr))
        Rsh = Rsh_ref*Gr/G; S, Rs and n unchanged, and the cell at T.
    The band gap is the material's (MATERIALS: "c-Si", the default, "CdTe",
    "CIS", "CIGS", "a-Si", "GaAs", "perovskite"); Eg_ref [eV] and dEgdT
    [1/K, relative] given by hand override it. Every argument broadcasts
    with the others (NumPy's rules).

    G = 0 (dark) is valid: Jph = 0 and Rsh = inf. G < 0, T <= 0, a negative
    photocurrent at T, or an Eg(T) <= 0 are outside the domain: with
    invalid="raise" (the default) DomainError names the first such cell and
    why; invalid="nan" gives NaN for its parameters instead.

    Returns a dict S, Jo, Jph, Rs, Rsh, n, T of float64 arrays of the
    broadcast shape, ready for key_points(**cell) and current(**cell, V=...).
    key_points' u stays the efficiency at 0.1 W/cm^2; at irradiance G it is
    Pmax*100/((G/10000)*S*Ns*Np).
    """
    if invalid not in ("raise", "nan"):
        raise ValueError('invalid must be "raise" or "nan"')
    eg, degdt = _band_gap("translate", material, Eg_ref, dEgdT)
    shape, flat = _columns((S, Jo, Jph, Rs, Rsh, n, alpha_Jsc, eg, degdt, G, T), "translate",
                           _TRANSLATE_NAMES)
    out, bad, reason = _core.translate(flat)
    if bad >= 0 and invalid == "raise":
        raise DomainError(f"translate: the cell{_position(bad, shape)} is outside the domain: "
                          f"{reason}", DomainError.kind)
    return {name: out[j].reshape(shape) for j, name in enumerate(INPUT_NAMES)}


def from_datasheet(Isc, Voc, Imp, Vmp, alpha_Isc, beta_Voc, Ns, *, S=1.0, material="c-Si",
                   Eg_ref=None, dEgdT=None, gamma_Pmp=None):
    """A module's reference parameters from its datasheet.

    Isc [A], Voc [V], Imp [A], Vmp [V] at 1000 W/m^2 and 298.15 K,
    alpha_Isc [A/K], beta_Voc [V/K, negative] (a coefficient in %/K times the
    figure over 100), Ns cells in series, S [cm^2] the area of one cell
    (only the densities depend on it), the material's band gap or Eg_ref and
    dEgdT by hand, as for translate. gamma_Pmp [W/K, negative], when given,
    is matched too by the "adjust" of a widely used module database: the
    model is solved with alpha_Isc*(1 - adjust/100) and
    beta_Voc*(1 + adjust/100), adjust (percent) chosen so that Pmax at
    299.15 K differs from Pmax at 298.15 K by gamma_Pmp*1 K;
    "reproduced" then also holds gamma_Pmp and adjust (null and 0 without).

    Returns the record of orvane-cli datasheet --format=json as a dict:
    "datasheet" (the figures used), "material" (None for a band gap by
    hand), "parameters" (the cell's S, Jo, Jph, Rs, Rsh, n, T: pass them to
    translate with "alpha_Jsc"), "alpha_Jsc", "module" (IL, I0, Rs, Rsh,
    nNsVth: module amperes, volts and ohms, the names of pvlib's
    singlediode) and "reproduced" (Isc, Voc, Imp, Vmp, beta_Voc of the
    solved module: the first four within 1e-9 relative of the datasheet,
    beta_Voc within 1e-6).

    Raises DatasheetError, with `figure`, for a datasheet no single diode
    meets (Imp >= Isc, Vmp >= Voc, an impossible fill factor, beta_Voc >= 0,
    a beta_Voc only a negative Rs or Rsh would give), ValueError for an
    unknown material, TypeError for a figure that is not a number.
    """
    eg, degdt = _band_gap("from_datasheet", material, Eg_ref, dEgdT)
    given = {"Isc": Isc, "Voc": Voc, "Imp": Imp, "Vmp": Vmp, "alpha_Isc": alpha_Isc,
             "beta_Voc": beta_Voc, "Ns": Ns, "S": S, "Eg_ref": eg, "dEgdT": degdt,
             "gamma_Pmp": np.nan if gamma_Pmp is None else gamma_Pmp}
    figures = []
    for name, _, _, _ in DATASHEET_FIELDS:
        value = given[name]
        if isinstance(value, (bool, np.bool_)) or not isinstance(
                value, (int, float, np.integer, np.floating)):
            raise TypeError(f"from_datasheet: {name} must be a number, not {type(value).__name__}")
        figures.append(float(value))
    by_hand = Eg_ref is not None or dEgdT is not None
    record, failure = _core.from_datasheet(figures, "" if by_hand else material)
    if failure is not None:
        raise DatasheetError(*failure)
    return _json.loads(record)


def fit_conditions(curve, G, T, V, I, S, *, Ns=1, Np=1, alpha_Jsc=0.0, material="c-Si",
                   Eg_ref=None, dEgdT=None, fit_alpha=False, fit_Eg=False):
    """One set of reference parameters from many curves at their conditions.

    A long table, one row per point: `curve` (any hashable ids: numbers,
    strings), G [W/m^2] and T [K] (the same on every row of a curve), V [V]
    and I [A, into the cell], all of one length (array-likes or pandas
    columns). S [cm^2] is the area of one cell; Ns and Np the curves'
    module. The model of each curve is the reference cell translated to its
    G and T as translate does, with alpha_Jsc [A/cm^2/K] and the material's
    band gap (or Eg_ref and dEgdT) held, unless fit_alpha or fit_Eg fit
    alpha_Jsc or Eg_ref too (the given values are then the start).

    Every curve's residuals are weighted by its largest |I|; a curve whose
    weighted RMS is more than 4 times the median is flagged and left out of
    the final fit.

    Returns a dict: "parameters" (S, Jo, Jph, Rs, Rsh, n, T of the reference
    cell at 298.15 K), "alpha_Jsc", "Eg_ref", "dEgdT", "standard_errors"
    (Jo, Jph, Rs, Rsh, n, alpha_Jsc, Eg_ref; 0 for a held one, inf where
    undetermined), "curves" (the ids in order of first appearance),
    "curve_rms" [A] and "flagged" (arrays in that order), "weighted_rms",
    "points" (of the kept curves) and "iterations".

    Raises FitConditionsError (a ValueError) with the reason when the fit
    fails, ValueError for columns of different lengths or a curve whose G or
    T varies, TypeError for non-numeric G, T, V or I.
    """
    ids = list(np.asarray(curve, dtype=object).reshape(-1))
    columns = {}
    for name, value in (("G", G), ("T", T), ("V", V), ("I", I)):
        a = np.asarray(value)
        if a.dtype.kind not in "iuf":
            raise TypeError(f"fit_conditions: {name} must be real numbers, not {a.dtype}")
        columns[name] = np.ascontiguousarray(a, dtype=np.float64).reshape(-1)
        if columns[name].size != len(ids):
            raise ValueError(f"fit_conditions: {name} has {columns[name].size} values, "
                             f"curve has {len(ids)}")
    order = {}
    index = np.empty(len(ids), dtype=np.int64)
    for k, key in enumerate(ids):
        index[k] = order.setdefault(key, len(order))
    g = np.full(len(order), np.nan)
    t = np.full(len(order), np.nan)
    for k in range(len(ids)):
        c = index[k]
        for name, per_curve in (("G", g), ("T", t)):
            value = columns[name][k]
            if np.isnan(per_curve[c]):
                per_curve[c] = value
            elif per_curve[c] != value:
                raise ValueError(f"fit_conditions: curve {ids[k]!r}: {name} changes within the "
                                 f"curve ({per_curve[c]!r} and {value!r})")
    eg, degdt = _band_gap("fit_conditions", material, Eg_ref, dEgdT)
    result, reason = _core.fit_conditions(columns["V"], columns["I"], index, g, t, float(S),
                                          float(Ns), float(Np), float(alpha_Jsc), float(eg),
                                          float(degdt), bool(fit_alpha), bool(fit_Eg))
    if result is None:
        raise FitConditionsError(f"fit_conditions: {reason}", FitConditionsError.kind)
    result = dict(result)
    result["curves"] = list(order)
    return result


# The long table's columns, from the library's table: the points
# ("V", "I", "sigma"), and what is known of each curve ("S", "T", "Ns", "Np",
# "G"; constant within it; G, the irradiance in any unit, is not used by the
# fit and is carried into the result).
_POINT_COLUMNS = tuple(name for name, role in _core.LONG_TABLE_COLUMNS if role == "point")
_CURVE_COLUMNS = tuple(name for name, role in _core.LONG_TABLE_COLUMNS if role == "per-curve")


def _long_table(table):
    """{name: array} of a DataFrame, a dict of arrays or a list of curves."""
    if isinstance(table, (list, tuple)):
        return _curve_list(table)
    if hasattr(table, "columns") and hasattr(table, "__getitem__"):  # a DataFrame
        columns = {str(name): table[name].to_numpy() for name in table.columns}
        if "curve" not in columns and getattr(table.index, "name", None) == "curve":
            columns["curve"] = table.index.to_numpy()
        return columns
    if isinstance(table, dict):
        return {str(name): np.asarray(value) for name, value in table.items()}
    raise TypeError("fit_many: table must be a DataFrame, a dict of arrays or a list of curves, "
                    f"not {type(table).__name__}")


def _curve_list(curves):
    """A list of curves, each (V, I) or a dict with V, I and optionally curve,
    sigma and the known values, as a long table."""
    parts = []
    for k, item in enumerate(curves):
        if isinstance(item, dict):
            entry = dict(item)
        elif isinstance(item, (list, tuple)) and len(item) == 2:
            entry = {"V": item[0], "I": item[1]}
        else:
            raise TypeError(f"fit_many: curve {k} must be (V, I) or a dict with V and I")
        for name in ("V", "I"):
            if name not in entry:
                raise ValueError(f"fit_many: curve {k} has no {name}")
        parts.append((entry.pop("curve", k), entry))
    names = {name for _, entry in parts for name in entry}
    for _, entry in parts:
        missing = names - set(entry)
        if missing:
            raise ValueError(f"fit_many: every curve must give the same keys; "
                             f"one lacks {sorted(missing)}")
    sizes = [np.asarray(entry["V"]).reshape(-1).size for _, entry in parts]
    table = {"curve": np.repeat(np.asarray([curve_id for curve_id, _ in parts]), sizes)}
    for name in sorted(names):
        values = [np.asarray(entry[name]).reshape(-1) if name in _POINT_COLUMNS
                  else np.full(size, entry[name]) for (_, entry), size in zip(parts, sizes)]
        table[name] = np.concatenate(values) if values else np.empty(0)
    return table


def _numeric(name, values):
    a = np.asarray(values)
    if a.dtype.kind not in "iuf":
        raise TypeError(f"fit_many: column {name} must be real numbers (integer or floating "
                        f"dtype), not {a.dtype}")
    if a.ndim != 1:
        raise ValueError(f"fit_many: column {name} must be one-dimensional")
    return np.asarray(a, dtype=np.float64)


def fit_many(table, *, S=None, T=None, Ns=None, Np=None, Jo=None, Jph=None, Rs=None, Rsh=None,
             n=None, flip_sign=False, range=None, quadrant=False, loss="linear", threads=None):
    """fit() over each curve of a long table, on many threads: a pandas DataFrame.

    table: a pandas DataFrame or a dict of one-dimensional arrays with the
    columns
        curve   the curve each point belongs to (any hashable values; or the
                DataFrame's index, when it is named curve)
        V, I    [V], [A]: the points, I positive into the cell as for fit()
        sigma   optional: each current's standard deviation [A], as fit()'s
    and optionally, constant within each curve, S [cm^2], T [K], Ns and Np
    (as fit()'s) and G (the irradiance, any unit: not used by the fit, carried
    into the result). A curve's points need not be contiguous; they are
    fitted in table order. Other columns are ignored, but one that differs
    from these names only in case raises ValueError. Or a list of curves,
    each (V, I) or a dict with V, I and optionally curve (its id; default
    the position), sigma and the known values.

    S, T, Ns, Np: the value for every curve where the table has no such
    column (default those of fit()); giving both raises ValueError. Jo, Jph,
    Rs, Rsh, n (held values), flip_sign, range, quadrant and loss as for
    fit(), for every curve.

    Returns a DataFrame indexed by curve (the ids, in order of first
    appearance) with G when the table has it, then FIT_TABLE_COLUMNS:
        Jo, Jph, Rs, Rsh, n              the fitted (or held) parameters
        Jo_se, ...                       standard errors (0 for a held one,
                                         NaN where not determined)
        Jo_se_correlated, ...            for correlated residuals
        rms_residual, max_residual       [A]
        iterations, points               (int)
        warnings                         warning codes, ";" between them
        error_kind, error_message        why the curve failed (None when not)
    A curve that cannot be fitted gets NaN figures and its reason (as
    FitError's kind and message); it never stops the others. Each row is
    what fit() gives for that curve, bit for bit, whatever `threads`.

    The fits run without the GIL on `threads` threads (default: one per
    core; 1 to 1024, else ValueError); Ctrl-C stops them with
    KeyboardInterrupt. Raises ValueError for a table without curve, V or I,
    columns of unequal length, or a known column that is not constant
    within a curve (naming the curve and the column), TypeError for
    columns that are not real numbers. Needs pandas.
    """
    import pandas as pd

    columns = _long_table(table)
    known = {"curve", *_POINT_COLUMNS, *_CURVE_COLUMNS}
    for name in columns:
        for meant in known:
            if name != meant and name.lower() == meant.lower():
                raise ValueError(f"fit_many: column {name!r}: is {meant!r} meant?")
    for name in ("curve", "V", "I"):
        if name not in columns:
            raise ValueError(f"fit_many: the table has no column {name!r}")
    lengths = {name: np.shape(columns[name]) for name in known if name in columns}
    if len(set(lengths.values())) > 1:
        raise ValueError(f"fit_many: the columns differ in length: {lengths}")
    if loss not in ("linear", "soft-l1", "huber"):
        raise ValueError(f"fit_many: loss must be 'linear', 'soft-l1' or 'huber', not {loss!r}")
    count = _threads(threads)
    values = {"Jo": Jo, "Jph": Jph, "Rs": Rs, "Rsh": Rsh, "n": n}
    held = [None if values[name] is None else _fit_number(name, values[name])
            for name in FIT_NAMES]
    lo = hi = None
    if range is not None:
        if len(range) != 2:
            raise ValueError("fit_many: range must be (FROM, TO)")
        lo, hi = (_fit_number("range", end) for end in range)

    codes, ids = pd.factorize(np.asarray(columns["curve"]), sort=False)
    if (codes < 0).any():
        raise ValueError(f"fit_many: curve is missing (None or NaN) at row "
                         f"{int(np.argmax(codes < 0))}")
    order = np.argsort(codes, kind="stable")
    sorted_codes = codes[order]
    offsets = np.searchsorted(sorted_codes, np.arange(len(ids) + 1)).astype(np.int64)
    starts = offsets[:-1]
    V = np.ascontiguousarray(_numeric("V", columns["V"])[order])
    I = np.ascontiguousarray(_numeric("I", columns["I"])[order])
    if flip_sign:
        I = -I
    sigma = (np.ascontiguousarray(_numeric("sigma", columns["sigma"])[order])
             if "sigma" in columns else None)
    defaults = {"S": S, "T": T, "Ns": Ns, "Np": Np, "G": None}
    fallback = {"S": _DEFAULT_VALUES["S"], "T": _DEFAULT_VALUES["T"], "Ns": 1, "Np": 1}
    per_curve = {}
    for name in _CURVE_COLUMNS:
        if name in columns:
            if defaults[name] is not None:
                raise ValueError(f"fit_many: {name} is given both as a column and as an option")
            a = _numeric(name, columns[name])[order]
            first = a[starts][sorted_codes]
            same = (a == first) | (np.isnan(a) & np.isnan(first))
            if not same.all():
                k = int(np.argmax(~same))
                raise ValueError(f"fit_many: curve {ids[sorted_codes[k]]!r}: column {name} is "
                                 f"not constant ({first[k]!r} and {a[k]!r})")
            per_curve[name] = np.ascontiguousarray(a[starts])
        elif name != "G":
            value = defaults[name] if defaults[name] is not None else fallback[name]
            per_curve[name] = np.full(len(ids), _fit_number(name, value))
    result = _core.fit_many(V, I, offsets, per_curve["S"], per_curve["T"], per_curve["Ns"],
                            per_curve["Np"], held, lo, hi, bool(quadrant), loss, sigma, count)
    frame = pd.DataFrame(result, columns=FIT_TABLE_COLUMNS,
                         index=pd.Index(ids, name="curve"))
    for name in ("iterations", "points"):
        frame[name] = frame[name].astype(np.int64)
    for name, values in result.items():
        if isinstance(values, list):  # the texts: str, also with no curve
            frame[name] = frame[name].astype(object)
    for name in ("error_kind", "error_message"):
        frame[name] = frame[name].where(frame[name] != "", None)
    if "G" in per_curve:
        frame.insert(0, "G", per_curve["G"])
    return frame
