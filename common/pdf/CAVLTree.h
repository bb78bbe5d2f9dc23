// The engine's balanced search tree of object pointers (AVL, with parent links), ordered by the
// items' own Compare: item->Compare(key) answers 1 when the item orders after the key, -1 when
// before, 0 when equal (any other answer ends a search without a result). Items are unique.
//
// Ownership: the tree owns its nodes, never its items, except that Remove deletes the item it
// removes and Insert may delete a refused duplicate when asked to. An iterator is valid only while
// the tree is not changed.
#ifndef COMMON_PDF_CAVLTREE_H
#define COMMON_PDF_CAVLTREE_H

// Keeps items in a search tree whose nodes record which of their two subtrees is higher. Insert
// and Remove descend by Compare, change the links, then climb through the parent links, correcting
// balances and rotating where one side would become two levels higher. The rotations move subtrees
// between nodes and leave it to Hook to attach the new top to the parent or to the tree's root.
// The iterator climbs the same parent links, so it needs no stack.
template <class T>
class CAVLNode {
public:
    CAVLNode(T* item, CAVLNode* parent) : m_item(item), m_parent(parent) {}
    CAVLNode(const CAVLNode&) = delete;
    CAVLNode& operator=(const CAVLNode&) = delete;
    // Deleting a node deletes its whole subtree, but not the items. A node that is to go alone
    // must have its child links cleared first, as Remove does.
    virtual ~CAVLNode() {
        delete m_left;
        delete m_right;
    }

    T* m_item;
    int m_balance = 0; // -1 left higher, 0 equal, +1 right higher
    CAVLNode* m_parent;
    CAVLNode* m_left = nullptr;
    CAVLNode* m_right = nullptr;
};

template <class T>
class CAVLTree {
public:
    using Node = CAVLNode<T>;

    CAVLTree() = default;
    // A copy would share the nodes, and both trees would delete them.
    CAVLTree(const CAVLTree&) = delete;
    CAVLTree& operator=(const CAVLTree&) = delete;
    virtual ~CAVLTree() { delete m_root; }

    // The new node, or null when an equal item is present (item is then deleted when asked).
    Node* Insert(T* item, bool deleteIfDuplicate);
    virtual Node* Find(const T* key) const { return Descend(key); }
    virtual Node* Search(const T* key) const { return Descend(key); }
    // Removes and deletes the item equal to key; false when there is none.
    bool Remove(const T* key);

    Node* GetRoot() const { return m_root; }
    bool IsEmpty() const { return m_root == nullptr; }

private:
    Node* Descend(const T* key) const;
    void Hook(Node* oldChild, Node* newChild, Node* parent);
    Node* RotateRight(Node* x);
    Node* RotateLeft(Node* x);
    Node* RotateLeftRight(Node* x);
    Node* RotateRightLeft(Node* x);
    void RetraceAfterRemoval(Node* parent, bool leftShrank);

    Node* m_root = nullptr;
};

template <class T>
class CAVLTreeIterator {
public:
    using Node = CAVLNode<T>;

    // Starts at the leftmost node, which holds the smallest item. An empty tree gives an iterator
    // that is invalid from the start.
    explicit CAVLTreeIterator(const CAVLTree<T>& tree) : m_root(tree.GetRoot()), m_current(tree.GetRoot()) {
        if (m_current)
            while (m_current->m_left)
                m_current = m_current->m_left;
    }
    virtual ~CAVLTreeIterator() = default;

    T* Get() const { return m_current ? m_current->m_item : nullptr; }
    bool IsValid() const { return m_current != nullptr; }
    void Next() {
        if (m_current == nullptr) return;
        // The next item is the leftmost one of the right subtree. Without a right subtree it is
        // the nearest ancestor reached from its left side. In a tree of 2 with children 1 and 3, 1
        // climbs to 2, and 3 climbs past 2 to null, which ends the walk.
        if (m_current->m_right) {
            m_current = m_current->m_right;
            while (m_current->m_left)
                m_current = m_current->m_left;
            return;
        }
        Node* child = m_current;
        Node* parent = child->m_parent;
        while (parent && parent->m_right == child) {
            child = parent;
            parent = parent->m_parent;
        }
        m_current = parent;
    }

private:
    [[maybe_unused]] Node* m_root; // the root when the iterator was made
    Node* m_current;
};

template <class T>
typename CAVLTree<T>::Node* CAVLTree<T>::Descend(const T* key) const {
    Node* node = m_root;
    while (node) {
        // The stored item is asked about the key, not the other way round, so 1 means the stored
        // item is the larger and the search goes left.
        int c = node->m_item->Compare(key);
        if (c == 0) return node;
        if (c == 1)
            node = node->m_left;
        else if (c == -1)
            node = node->m_right;
        else
            return nullptr;
    }
    return nullptr;
}

template <class T>
void CAVLTree<T>::Hook(Node* oldChild, Node* newChild, Node* parent) {
    // The parent is passed in because the rotations have already pointed oldChild's own parent
    // link at another node. The parent's child link must still name oldChild, as that is how the
    // side is found.
    newChild->m_parent = parent;
    if (parent == nullptr)
        m_root = newChild;
    else if (parent->m_left == oldChild)
        parent->m_left = newChild;
    else
        parent->m_right = newChild;
}

template <class T>
typename CAVLTree<T>::Node* CAVLTree<T>::RotateRight(Node* x) {
    // Lifts the left child l above x. The right subtree of l lies between l and x in order, so it
    // can become the left subtree of x.
    Node* l = x->m_left;
    Node* parent = x->m_parent;
    x->m_left = l->m_right;
    if (x->m_left) x->m_left->m_parent = x;
    l->m_right = x;
    x->m_parent = l;
    Hook(x, l, parent);
    // A balance of 0 arises only after a removal. If both subtrees of l have height 2 and the
    // right side of x has height 1, x ends with 2 against 1 (-1) and l with 2 against 3 (+1), so
    // the whole keeps its height. In the other case both come out level and the whole is one
    // lower.
    if (l->m_balance == 0) {
        x->m_balance = -1;
        l->m_balance = 1;
    } else {
        x->m_balance = 0;
        l->m_balance = 0;
    }
    return l;
}

template <class T>
typename CAVLTree<T>::Node* CAVLTree<T>::RotateLeft(Node* x) {
    // Mirror of RotateRight: the left subtree of r lies between x and r and moves under x.
    Node* r = x->m_right;
    Node* parent = x->m_parent;
    x->m_right = r->m_left;
    if (x->m_right) x->m_right->m_parent = x;
    r->m_left = x;
    x->m_parent = r;
    Hook(x, r, parent);
    if (r->m_balance == 0) {
        x->m_balance = 1;
        r->m_balance = -1;
    } else {
        x->m_balance = 0;
        r->m_balance = 0;
    }
    return r;
}

template <class T>
typename CAVLTree<T>::Node* CAVLTree<T>::RotateLeftRight(Node* x) {
    // For a left child that leans right, where a single rotation would only move the excess
    // across. With x = 3, l = 1 and m = 2, m ends on top with 1 and 3 below it. m must exist,
    // which a balance of +1 on l guarantees.
    Node* l = x->m_left;
    Node* m = l->m_right;
    Node* parent = x->m_parent;
    l->m_right = m->m_left;
    if (l->m_right) l->m_right->m_parent = l;
    x->m_left = m->m_right;
    if (x->m_left) x->m_left->m_parent = x;
    m->m_left = l;
    l->m_parent = m;
    m->m_right = x;
    x->m_parent = m;
    Hook(x, m, parent);
    // The left subtree of m went to l and its right one to x. When m leaned left, x received the
    // shorter one and now leans right; when m leaned right, l is short on its right and leans
    // left.
    if (m->m_balance == -1) {
        x->m_balance = 1;
        l->m_balance = 0;
    } else if (m->m_balance == 0) {
        x->m_balance = 0;
        l->m_balance = 0;
    } else {
        x->m_balance = 0;
        l->m_balance = -1;
    }
    m->m_balance = 0;
    return m;
}

template <class T>
typename CAVLTree<T>::Node* CAVLTree<T>::RotateRightLeft(Node* x) {
    // Mirror of RotateLeftRight: with x = 1, r = 3 and m = 2, m ends on top. Here the left subtree
    // of m goes to x and the right one to r, so the balances below are swapped accordingly.
    Node* r = x->m_right;
    Node* m = r->m_left;
    Node* parent = x->m_parent;
    r->m_left = m->m_right;
    if (r->m_left) r->m_left->m_parent = r;
    x->m_right = m->m_left;
    if (x->m_right) x->m_right->m_parent = x;
    m->m_right = r;
    r->m_parent = m;
    m->m_left = x;
    x->m_parent = m;
    Hook(x, m, parent);
    if (m->m_balance == -1) {
        x->m_balance = 0;
        r->m_balance = 1;
    } else if (m->m_balance == 0) {
        x->m_balance = 0;
        r->m_balance = 0;
    } else {
        x->m_balance = -1;
        r->m_balance = 0;
    }
    m->m_balance = 0;
    return m;
}

template <class T>
typename CAVLTree<T>::Node* CAVLTree<T>::Insert(T* item, bool deleteIfDuplicate) {
    if (m_root == nullptr) {
        m_root = new Node(item, nullptr);
        return m_root;
    }
    Node* parent = m_root;
    int side = 0;
    for (;;) {
        int c = parent->m_item->Compare(item);
        if (c == 0) {
            if (deleteIfDuplicate && item != nullptr) delete item;
            return nullptr;
        }
        // An item that cannot be ordered is refused but not deleted, even with deleteIfDuplicate,
        // so it still belongs to the caller. Null alone does not tell this case from a duplicate.
        if (c != 1 && c != -1) return nullptr;
        Node* next = c == 1 ? parent->m_left : parent->m_right;
        if (next == nullptr) {
            side = c;
            break;
        }
        parent = next;
    }
    Node* fresh = new Node(item, parent);
    if (side == 1)
        parent->m_left = fresh;
    else
        parent->m_right = fresh;

    Node* n = fresh;
    // On each round the subtree under n has grown by one level. If p leaned the other way it is
    // now level and the climb ends; if it was level it grew too and the climb goes on; if it
    // already leaned this way, a rotation restores the former height and ends it. Inserting 3, 2,
    // 1 finds 3 already at -1 and RotateRight puts 2 on top.
    for (Node* p = n->m_parent; p != nullptr; n = p, p = p->m_parent) {
        if (n == p->m_left) {
            if (p->m_balance == 1) {
                p->m_balance = 0;
                break;
            }
            if (p->m_balance == 0) {
                p->m_balance = -1;
                continue;
            }
            if (n->m_balance == 1)
                RotateLeftRight(p);
            else
                RotateRight(p);
            break;
        }
        if (p->m_balance == -1) {
            p->m_balance = 0;
            break;
        }
        if (p->m_balance == 0) {
            p->m_balance = 1;
            continue;
        }
        if (n->m_balance == -1)
            RotateRightLeft(p);
        else
            RotateLeft(p);
        break;
    }
    return fresh;
}

template <class T>
bool CAVLTree<T>::Remove(const T* key) {
    Node* d = Descend(key);
    if (d == nullptr) return false;
    // Kept aside because the node's item may be replaced below. The key is not read after the
    // search, so it may be the very item being deleted.
    T* doomed = d->m_item;
    // A node with two children takes its in-order predecessor's item; the predecessor's node (at
    // most one child, on the left) is the one unlinked.
    Node* victim = d;
    if (d->m_left && d->m_right) {
        victim = d->m_left;
        while (victim->m_right)
            victim = victim->m_right;
        // The node d stays and now carries another item, while the predecessor's node is freed.
        // Node pointers obtained before a removal must therefore not be used afterwards.
        d->m_item = victim->m_item;
    }
    Node* child = victim->m_left ? victim->m_left : victim->m_right;
    Node* parent = victim->m_parent;
    // The side is noted before unlinking; afterwards both links of the parent may be null and no
    // longer show which side lost a level.
    bool leftShrank = parent && parent->m_left == victim;
    if (child) child->m_parent = parent;
    if (parent == nullptr)
        m_root = child;
    else if (leftShrank)
        parent->m_left = child;
    else
        parent->m_right = child;
    // Without this the node's destructor would delete the child subtree that was just attached to
    // the parent.
    victim->m_left = victim->m_right = nullptr;
    delete victim;
    delete doomed;
    RetraceAfterRemoval(parent, leftShrank);
    return true;
}

template <class T>
void CAVLTree<T>::RetraceAfterRemoval(Node* x, bool leftShrank) {
    // On each round one side of x has lost a level. The climb goes on only while the subtree as a
    // whole became lower.
    while (x != nullptr) {
        Node* top = x; // root of the subtree after any rotation here
        if (leftShrank) {
            if (x->m_balance == -1) {
                x->m_balance = 0; // height dropped: go on
            } else if (x->m_balance == 0) {
                x->m_balance = 1;
                return;
            } else {
                // The right side is now two levels higher. In a tree of 2 with children 1 and 3,
                // and 4 below 3, removing 1 makes RotateLeft put 3 on top of 2 and 4, one level
                // lower than before, so the climb continues.
                Node* r = x->m_right;
                if (r->m_balance == -1) {
                    top = RotateRightLeft(x);
                } else {
                    top = RotateLeft(x);
                    if (top->m_balance == -1) return; // height unchanged
                }
            }
        } else {
            if (x->m_balance == 1) {
                x->m_balance = 0;
            } else if (x->m_balance == 0) {
                x->m_balance = -1;
                return;
            } else {
                // Mirror case: a left child that leans right needs the double rotation. After the
                // single one, a balance of +1 on top means the child was level and the height has
                // not changed, so the climb ends.
                Node* l = x->m_left;
                if (l->m_balance == 1) {
                    top = RotateLeftRight(x);
                } else {
                    top = RotateRight(x);
                    if (top->m_balance == 1) return;
                }
            }
        }
        Node* parent = top->m_parent;
        if (parent == nullptr) return;
        // The test uses top, since after a rotation x is no longer the child that the parent
        // points to.
        leftShrank = parent->m_left == top;
        x = parent;
    }
}

#endif
