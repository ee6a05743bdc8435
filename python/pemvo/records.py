"""Field names, types and defaults of the module's input records, read from the module itself."""

import _pemvo_moc as moc

NODE_TYPES = ("Junction", "Tank", "PressureBoundary", "AirValve", "CheckValve", "PRV", "PSV", "PBV", "Valve",
              "Turbine", "Pump", "Standpipe", "HydropneumaticTank", "InflowNode", "OutflowNode")
CONTROL_TYPES = {name: member for name, member in moc.ControlType.__members__.items()}
CAVITATION_MODELS = {name: member for name, member in moc.CavitationModel.__members__.items()}

# Kinds whose head the solver holds fixed, and kinds that sit between exactly two pipes.
FIXED_LEVEL_TYPES = frozenset({"Tank", "PressureBoundary", "Standpipe", "HydropneumaticTank"})
INLINE_DEVICE_TYPES = frozenset({"CheckValve", "PRV", "PSV", "PBV", "Valve", "Pump"})
# Junction-like kinds, with the sign of their demand as water leaving the network.
DEMAND_SIGN = {"Junction": 1.0, "OutflowNode": 1.0, "InflowNode": -1.0}


def _fields(cls):
    default = cls()
    return {name: getattr(default, name) for name in vars(cls) if not name.startswith("_")}


NODE_FIELDS = _fields(moc.NodeInput)
PIPE_FIELDS = _fields(moc.PipeInput)
RULE_FIELDS = _fields(moc.ControlRuleInput)

RECORD_CLASSES = {"nodes": moc.NodeInput, "pipes": moc.PipeInput, "control_rules": moc.ControlRuleInput}
RECORD_FIELDS = {"nodes": NODE_FIELDS, "pipes": PIPE_FIELDS, "control_rules": RULE_FIELDS}


def make_record(cls, **fields):
    """A record of the given class with the given fields set, the others at their defaults."""
    record = cls()
    for name, value in fields.items():
        setattr(record, name, value)
    return record


def node(node_id, node_type="Junction", **fields):
    return make_record(moc.NodeInput, id=node_id, type=node_type, **fields)


def pipe(pipe_id, from_node, to_node, **fields):
    return make_record(moc.PipeInput, id=pipe_id, from_node=from_node, to_node=to_node, **fields)


def to_plain(record, section, full=False):
    """The record as a dict of plain values; without `full`, only id, type and fields off their default."""
    defaults = RECORD_FIELDS[section]
    out = {}
    for name, default in defaults.items():
        value = getattr(record, name)
        if isinstance(value, (moc.ControlType, moc.CavitationModel)):
            value, default = value.name, default.name
        if full or name in ("id", "type") or value != default:
            out[name] = value
    return out
