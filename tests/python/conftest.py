import pytest

import _pemvo_moc as moc


def make_node(node_id, node_type="Junction", **fields):
    node = moc.NodeInput()
    node.id = node_id
    node.type = node_type
    for name, value in fields.items():
        setattr(node, name, value)
    return node


def make_pipe(pipe_id, from_node, to_node, **fields):
    pipe = moc.PipeInput()
    pipe.id = pipe_id
    pipe.from_node = from_node
    pipe.to_node = to_node
    for name, value in fields.items():
        setattr(pipe, name, value)
    return pipe


@pytest.fixture
def solver():
    return moc.MOCSolver()
