"""Demonstration: build a reservoir - pipe - valve line and show what the solver holds."""

import _pemvo_moc as moc


def node(node_id, kind, **fields):
    record = moc.NodeInput()
    record.id, record.type = node_id, kind
    for name, value in fields.items():
        setattr(record, name, value)
    return record


def main():
    solver = moc.MOCSolver()
    solver.add_node(node("R1", "Tank", head=300.0))
    solver.add_node(node("V1", "Valve", diameter=12.0))
    pipe = moc.PipeInput()
    pipe.id, pipe.from_node, pipe.to_node = "P1", "R1", "V1"
    pipe.length, pipe.diameter, pipe.flow_gpm = 3000.0, 12.0, 1000.0
    solver.add_pipe(pipe)
    solver.set_valve_schedule("V1", [(0.0, 100.0), (0.5, 0.0)])
    print(f"network: 2 nodes, 1 pipe of {pipe.length:.0f} ft, valve closing over 0.5 s")
    print(f"cavitation model: {solver.get_cavitation_model().name}")


if __name__ == "__main__":
    main()
